// The Russian texts of the numbered messages, one per message id, compiled into both programs.
// Inserts are %1..%n in the order the calling code passes them.
#include "MessageCatalogue.h"
#include "messages/DataMessages.h"
#include "messages/EditorMessages.h"
#include "messages/MainWindowMessages.h"
#include "messages/PageLayoutMessages.h"
#include "messages/PrintMessages.h"
#include "messages/SettingsMessages.h"
#include "messages/SharedMessages.h"
#include "messages/StartupMessages.h"
#include "messages/StatisticsMessages.h"
#include "messages/StatusMessages.h"
#include "messages/SyncMessages.h"
#include "messages/UserMessages.h"
#include "messages/WorkerMessages.h"

#include <algorithm>
#include <iterator>

namespace Platform {

namespace {

struct Entry
{
    quint32 id;
    const char16_t *text;
};

// Sorted by id (checked at compile time below), looked up by binary search.
//
// The findings of the certificate check (0x4000130B..0x40001316) are built by chaining:
// each takes the findings so far as %1 and adds its own line after a CR LF, the same
// separator the check uses for the findings it appends as plain text.
constexpr Entry kEntries[] = {
    // 0x400011xx shared helpers
    // backup copy asked for while the backup folder setting is empty
    {msgNoBackupFolder, u"Не указана папка для резервных копий. Резервная копия не создана — укажите папку в настройках."},
    // a backup copy that could not copy every file (%1 target folder, %2 files not copied)
    {msgBackupIncomplete, u"Резервная копия в папке %1 создана не полностью. Не скопированы файлы: %2. Подробности записаны в журнал событий."},
    {msgBackupKeptEarlier, u"Резервная копия в папке %1 не обновлена: не скопированы файлы: %2. Прежняя копия за этот день сохранена без изменений. Подробности записаны в журнал событий."},

    // 0x400012xx start-up
    // a second start while the program already runs
    {msgAlreadyRunning, u"Программа уже запущена. Повторный запуск невозможен."},
    // the workstation settings file cannot be deciphered
    {msgConfigNotDeciphered, u"Не удаётся расшифровать файл настроек рабочего места. Возможно, он повреждён или относится к другой установке программы."},
    // the workstation settings file cannot be read: it is created anew
    {msgConfigRebuilt, u"Файл настроек рабочего места повреждён или отсутствует. Настройки будут созданы заново."},
    // the settings were rebuilt although users had been set up: the user list is lost
    {msgConfigRebuiltOldUsers, u"Файл настроек рабочего места создан заново, прежний список пользователей утрачен. Восстановите данные из резервной копии или обратитесь к администратору."},
    // start-up cannot go on: the program closes
    {msgRunStopped, u"Запуск программы прерван. Программа будет закрыта."},
    // a replacement of the data files cut short could be neither completed nor undone (%1 data folder)
    {msgDataUnsettled, u"Замена файлов в папке данных %1 была прервана, и вернуть их в целое состояние не удалось. Подробности записаны в журнал событий. Программа будет закрыта, чтобы не испортить данные."},

    // 0x400013xx data module
    // the workstation identity cannot be read (%1 program folder)
    {msgIdentityUnreadable, u"Не удалось прочитать регистрационные данные рабочего места в папке программы %1. Работа программы невозможна."},
    // a dictionary file cannot be deciphered
    {msgDictionaryNotDeciphered, u"Не удаётся расшифровать файл справочника. Справочник не загружен."},
    // a damaged dictionary file was set aside: the program has to be restarted (%1 the file, %2 its new name)
    {msgDictionaryDamaged, u"Файл справочника %1 повреждён. Он сохранён под именем %2, а справочник при следующем запуске будет создан заново пустым. Перезапустите программу."},
    // no database yet: a new empty one is created (%1 program folder)
    {msgNoDatabaseYet, u"В папке программы %1 не найдена база данных. Будет создана новая, пустая база данных."},
    // the database cannot be worked with: damaged, unreadable, too old (%1 its file, %2 why)
    {msgDatabaseUnusable, u"Работа с базой данных %1 невозможна: %2. Программа будет закрыта."},
    // an old database is about to be converted
    {msgDatabaseConversion, u"База данных будет преобразована к новой версии. Это может занять несколько минут — не закрывайте программу и не выключайте компьютер."},
    // the database belongs to another installation
    {msgForeignDatabase, u"База данных принадлежит другому рабочему месту. Работа с ней невозможна."},
    // the findings of a certificate check (%1 findings)
    {msgCheckFindings, u"Проверка документа выявила замечания:%1\r\n\r\nПродолжить?"},
    // a status change could not be stored (%1 error text)
    {msgStatusNotChanged, u"Не удалось изменить статус сертификата:\n%1"},
    // no free sequence number left in the workstation's range
    {msgNoFreeSequenceNumber, u"В диапазоне номеров этого рабочего места не осталось свободных порядковых номеров. Расширьте диапазон в настройках."},
    // finding: wrong destination code in the registration number (%1 findings so far)
    {msgFindingDestinationCode, u"%1\r\nНеверный код страны назначения в регистрационном номере сертификата."},
    // finding: blank number is zero (%1 findings so far)
    {msgFindingNoBlankNumber, u"%1\r\nНе указан номер бланка."},
    // finding: blank number used elsewhere (%1 findings so far, %2 blank number, %3 other certificate)
    {msgFindingBlankUsed, u"%1\r\nБланк № %2 уже использован в сертификате %3."},
    // finding: registration number used elsewhere (%1 findings so far, %2 number, %3 other certificate)
    {msgFindingNumberUsed, u"%1\r\nРегистрационный номер %2 уже присвоен сертификату %3."},
    // finding: neither consignor nor exporter (%1 findings so far)
    {msgFindingNoConsignor, u"%1\r\nВ поле 1 не указаны ни грузоотправитель, ни экспортёр."},
    // finding: neither consignee nor importer (%1 findings so far)
    {msgFindingNoConsignee, u"%1\r\nВ поле 2 не указаны ни грузополучатель, ни импортёр."},
    // finding: sequence number outside the workstation's range (%1 findings so far)
    {msgFindingOutsideRange, u"%1\r\nПорядковый номер сертификата не входит в диапазон номеров этого рабочего места."},
    // finding: box 12 date unreadable (%1 findings so far)
    {msgFindingBox12Date, u"%1\r\nНеправильная дата в поле 12."},
    // finding: box 12 date too old (%1 findings so far)
    {msgFindingBox12DateOld, u"%1\r\nДата в поле 12 более чем на два месяца раньше сегодняшней."},
    // finding: a text over its length limit (%1 findings so far, %2 field label)
    {msgFindingTextTooLong, u"%1\r\nСлишком длинный текст в поле «%2»."},
    // finding: box 13 date missing or unreadable (%1 findings so far)
    {msgFindingBox13Date, u"%1\r\nНе указана или неправильно указана дата в поле 13."},
    // finding: a blank number that does not fit the blank's seven digits (%1 findings so far, %2 number)
    {msgFindingBlankTooLong, u"%1\r\nНомер бланка %2 не помещается на бланке: номер бланка — не больше семи цифр."},
    // a dictionary file found damaged during the work was set aside (%1 the file, %2 its new name, %3 the dictionary)
    {msgDictionaryDamagedInWork, u"Файл справочника «%3» %1 повреждён. Он сохранён под именем %2. Работа продолжается с пустым справочником «%3»; добавленные в него записи будут сохранены при выходе из программы."},
    // a dictionary starts empty: its file was found damaged (%1 the dictionary, %2 the file, %3 its damaged copy)
    {msgDictionaryStartsEmpty, u"Справочник «%1» пуст: его файл %2 был повреждён и сохранён под именем %3. Восстановите справочник из резервной копии."},
    // finding: the countries dictionary is empty (%1 findings so far)
    {msgFindingNoCountries, u"%1\r\nСправочник стран пуст, поэтому страны в полях 4 и 13 и код страны в регистрационном номере проверить нельзя. Восстановите справочник стран (файл a.cod) из резервной копии или получите его при синхронизации."},
    // a save asked for in a run whose work has been stopped
    {msgRunStoppedNothingSaved, u"Работа программы остановлена, поэтому изменения не сохранены. Перезапустите программу."},
    // the goods file was taken away during the work (%1 the file, %2 the dictionary)
    {msgDictionaryGoneInWork, u"Файл справочника «%2» %1 не найден: его удалили или переместили во время работы. Работа продолжается с пустым справочником «%2»; добавленные в него записи будут сохранены при выходе из программы."},
    // a dictionary's update does not read and was kept aside (%1 the dictionary, %2 the update, %3 its new name)
    {msgDictionaryUpdateDamaged, u"Обновление справочника «%1» (файл %2) повреждено и не установлено. Оно сохранено под именем %3. Работа продолжается с прежним справочником «%1»; обновление будет получено заново при синхронизации."},
    // a dictionary starts empty: its file is missing (%1 the dictionary, %2 the file)
    {msgDictionaryMissing, u"Справочник «%1» пуст: его файл %2 не найден. Восстановите справочник из резервной копии или получите его при синхронизации."},

    // 0x400014xx editors and the register
    // another run has taken over the database: nothing can be saved
    {msgDatabaseTakenOver, u"База данных занята другим сеансом программы. Изменения не сохранены. Перезапустите программу."},
    // saving a duplicate that can no longer be changed afterwards
    {msgSaveDuplicateQuestion, u"После сохранения дубликат изменить будет нельзя. Сохранить?"},
    // blank number is not a whole number (first pass)
    {msgBlankNotDigits, u"Номер бланка указан неверно: допускаются только цифры."},
    // box 12 date unreadable
    {msgBox12DateUnreadable, u"Неправильная дата в поле 12. Введите дату в виде ДД.ММ.ГГГГ."},
    // box 13 date unreadable
    {msgBox13DateUnreadable, u"Неправильная дата в поле 13. Введите дату в виде ДД.ММ.ГГГГ."},
    // the year digit of the registration number is not a digit
    {msgNumberYearUnreadable, u"Не удаётся определить год по регистрационному номеру сертификата."},
    // the sequence part of the registration number is not a number
    {msgNumberSequenceUnreadable, u"Не удаётся определить порядковый номер в регистрационном номере сертификата."},
    // save without an edit mode
    {msgNoEditModeToSave, u"Не задан режим редактирования. Документ не сохранён."},
    // save in an edit mode that cannot be saved
    {msgEditModeNotSavable, u"В этом режиме редактирования документ сохранить нельзя."},
    // blank number is not a whole number (second pass)
    {msgBlankNotWhole, u"Номер бланка должен быть целым числом."},
    // creation date of the document unusable
    {msgCreationDateUnusable, u"Неправильная дата создания документа."},
    // status change date of the document unusable
    {msgStatusDateUnusable, u"Неправильная дата изменения статуса документа."},
    // creation and status change dates cannot be compared
    {msgDatesNotComparable, u"Не удаётся сравнить дату создания и дату изменения статуса документа."},
    // a save or link update failed and was rolled back (%1 error text)
    {msgSaveRolledBack, u"Изменения не сохранены из-за ошибки:\n%1"},
    // info line while unsaved changes are pending
    {msgUnsavedChangesPending, u"В документе есть несохранённые изменения."},
    // leaving the editor with unsaved changes
    {msgSaveChangesQuestion, u"Сохранить изменения в документе?"},
    // editor shown without an edit mode
    {msgEditorWithoutMode, u"Не задан режим редактирования документа."},
    // editor shown in an edit mode it does not support
    {msgEditorModeUnsupported, u"Этот режим редактирования документа не поддерживается."},
    // the editor's form could not be prepared
    {msgEditorFormFailed, u"Не удалось подготовить форму документа. Подробности записаны в журнал событий."},
    // adding a counterparty with both texts empty
    {msgNothingTyped, u"Заполните хотя бы одно из двух полей, чтобы добавить запись в справочник."},
    // the dictionary already holds the entry
    {msgAlreadyThere, u"Такая запись в справочнике уже есть."},
    // adding a counterparty (%1 first text, %2 second text)
    {msgAddParty, u"Добавить в справочник контрагентов запись\n«%1»\n«%2»?"},
    // copying a goods value to every goods row (%1 the value)
    {msgCopyToEveryGoodsRow, u"Записать «%1» во все товарные позиции?"},
    // project download: the dialog library is missing
    {msgProjectDialogLibraryMissing, u"Не найдена библиотека диалогов. Загрузка проекта невозможна."},
    // project download: the login dialog is missing from the library
    {msgProjectLoginDialogMissing, u"В библиотеке диалогов нет окна входа в QEL. Загрузка проекта невозможна."},
    // project number is not a whole number
    {msgProjectNumberNotWhole, u"Номер проекта должен быть целым числом."},
    // status bar while a project or document is being read
    {msgLoadingData, u"Идёт загрузка данных…"},
    // project service: connection failed (%1 system error text)
    {msgProjectConnectFailed, u"Не удалось подключиться к серверу QEL: %1"},
    // project service: request could not be sent (%1 system error text)
    {msgProjectSendFailed, u"Не удалось отправить запрос серверу QEL: %1"},
    // project service: no such project
    {msgProjectNotFound, u"Проект с таким номером на сервере не найден. Возможно, его уже загрузили."},
    // project service: access refused
    {msgProjectAccessRefused, u"Сервер QEL отказал в доступе. Проверьте имя и пароль эксперта."},
    // project service: any other error answer (%1 the server's error)
    {msgProjectServerError, u"Сервер QEL сообщил об ошибке: %1"},
    // the country code of a project is unknown
    {msgProjectCountryUnknown, u"Не удалось определить страну по коду из проекта. Выберите страну из справочника."},
    // an action ended with an error (status bar or log line)
    {msgActionEndedWithError, u"Операция не выполнена из-за ошибки. Подробности записаны в журнал событий."},
    // adding an empty value to a dictionary, or the addition refused
    {msgNoText, u"В справочник ничего не добавлено: значение не указано или добавление отменено."},
    // adding goods to the goods list (%1 the text)
    {msgAddGoods, u"Добавить «%1» в справочник товаров?"},
    // adding a packaging kind (%1 the text)
    {msgAddUnit, u"Добавить «%1» в справочник видов упаковки?"},
    // status bar while a Word document is being read
    {msgLoadingWordDocument, u"Идёт загрузка данных из документа Word…"},

    // 0x400015xx search and statistics
    // search conditions could not be taken
    {msgSearchConditionsRefused, u"Не удалось применить условия поиска. Проверьте введённые значения."},
    // statistics could not be counted or exported
    {msgStatisticsFailed, u"Не удалось подготовить статистику. Подробности записаны в журнал событий."},
    // the statistics workbook could not be made
    {msgWorkbookNotMade, u"Не удалось создать книгу Excel для статистики."},
    // the spreadsheet program could not be reached
    {msgSpreadsheetUnreachable, u"Не удалось запустить программу для работы с книгой Excel."},
    // statistics could not be printed
    {msgStatisticsNotPrinted, u"Не удалось напечатать статистику. Подробности записаны в журнал событий."},

    // 0x400016xx status actions of the register
    // deleting a certificate (%1 registration number)
    {msgDeleteCertificateQuestion, u"Удалить сертификат № %1? Восстановить его будет невозможно."},
    // the comment dialog is missing from the dialog library (%1 library path)
    {msgCommentDialogMissing, u"В библиотеке %1 не найдено окно ввода комментария. Переустановите программу."},
    // the dialog library cannot be loaded (%1 library path)
    {msgDialogLibraryNotLoaded, u"Не удалось загрузить библиотеку диалогов %1. Окно ввода комментария недоступно."},
    // status bar during the export to Word
    {msgExportingToWord, u"Идёт выгрузка в документ Word…"},
    // a link names a registration number no certificate has (%1 the number)
    {msgLinkedNotFound, u"Связанный сертификат № %1 в реестре не найден."},
    // the linked certificate exists but the list does not show it: filter or search (%1 the number)
    {msgLinkedNotListed, u"Связанный сертификат № %1 не входит в показанный список (включён фильтр или поиск)."},
    // status bar: an action that opens the editor while there is no editor page
    {msgEditorUnavailable, u"Редактор сертификатов недоступен: проект не открыт."},
    // status bar: printing after a status change while there is no print page
    {msgPrintUnavailable, u"Страница печати недоступна: сертификат не напечатан."},

    // 0x400017xx main window
    // editing another author's certificate (%1 the author)
    {msgEditOthersCertificate, u"Сертификат оформлен пользователем %1. Всё равно изменить его?"},
    // backup import refused: the register is not empty
    {msgImportStoreNotEmpty, u"Данные из резервной копии можно восстановить только в пустую базу. В реестре уже есть сертификаты."},
    // backup import done: the program closes
    {msgImportDone, u"Данные из резервной копии скопированы. Программа будет закрыта; восстановленные данные будут доступны при следующем запуске."},
    // rebuilding the counterparty lists
    {msgCounterpartyRebuildQuestion, u"Справочник контрагентов будет очищен и заполнен заново по данным сертификатов. Продолжить?"},
    // status bar while a dictionary is rebuilt
    {msgListRebuilding, u"Идёт заполнение справочника по данным сертификатов…"},
    // status bar when the dictionary work is over
    {msgListFinished, u"Работа со справочником завершена."},
    // status bar at the start of a long data operation
    {msgWorking, u"Идёт обработка данных. Подождите…"},
    // restore refused: the register is not empty
    {msgRestoreStoreNotEmpty, u"Восстановление данных возможно только в пустую базу. В реестре уже есть сертификаты."},
    // an action of the main window failed
    {msgActionFailed, u"Не удалось выполнить действие. Подробности записаны в журнал событий."},
    // rebuilding the goods list
    {msgGoodsRebuildQuestion, u"Справочник товаров будет очищен и заполнен заново по данным сертификатов. Продолжить?"},
    // restore failed (%1 system error text)
    {msgRestoreFailed, u"Восстановление данных не выполнено: %1"},
    // restore finished
    {msgRestored, u"Данные восстановлены."},
    // backup import refused after its checks; the working data stay as they were (%1 the reason)
    {msgImportFailed, u"Данные из резервной копии не восстановлены: %1. Рабочие данные не изменены."},

    // 0x400018xx printing
    // help line: printing on the blank is not allowed
    {msgBlankPrintNotAllowed, u"Печать на бланке возможна только для выданного сертификата."},
    // help line: certificate or number imprint mode (%1 blank number)
    {msgInsertBlank, u"Вставьте в принтер бланк № %1."},
    // help line: copy mode
    {msgCopyOnPlainPaper, u"Копия сертификата печатается на обычной бумаге."},

    // 0x400019xx settings
    // number range with the upper bound below the lower one
    {msgRangeUpperBelowLower, u"Верхняя граница диапазона номеров меньше нижней. Настройки не сохранены."},
    // number range holding a number used this year (%1 registration number)
    {msgRangeNumberUsed, u"Номер из нового диапазона уже использован в этом году (сертификат %1). Настройки не сохранены."},

    // 0x400020xx synchronisation
    // status bar at the start of the exchange
    {msgSyncStarted, u"Идёт синхронизация с ЦБД…"},
    // version or save request failed (%1 error code, %2 system error text)
    {msgExchangeFailed, u"Обмен данными с сервером ЦБД не удался. Код ошибки %1: %2"},
    // empty hello answer
    {msgEmptyHello, u"Сервер ЦБД прислал пустой ответ."},
    // version or save step failed (%1 error text)
    {msgExchangeStepFailed, u"Ошибка обмена данными с сервером ЦБД: %1"},
    // date of the server's last certificate unreadable (%1 the date text received)
    {msgLastDateUnreadable, u"Сервер ЦБД прислал дату последнего сертификата в неверном формате: %1"},
    // before a day's packet is built (%1 the day)
    {msgPreparingDay, u"Подготовка сертификатов за %1…"},
    // after a day's packet is built (%1 the day)
    {msgSendingDay, u"Отправка на сервер сертификатов за %1…"},
    // start of the update check
    {msgCheckingUpdates, u"Проверка обновлений программы…"},
    // update file: connection failed (%1 error code, %2 system error text)
    {msgUpdateConnectFailed, u"Не удалось подключиться к серверу для загрузки обновления. Код ошибки %1: %2"},
    // update file: request could not be sent (%1 error code, %2 system error text)
    {msgUpdateSendFailed, u"Не удалось отправить запрос на загрузку обновления. Код ошибки %1: %2"},
    // no usable data server, or no update list in its answer
    {msgNoServerInfo, u"Сервер ЦБД не сообщил нужных сведений: не найден подходящий сервер данных или список обновлений."},
    // end of the exchange
    {msgSyncEnded, u"Синхронизация окончена."},
    // first log line of writing the transfer file
    {msgTransferFileStarted, u"Подготовка файла для передачи данных в ЦБД."},
    // second log line of writing the transfer file
    {msgBuildingPacket, u"Формирование пакета сертификатов…"},
    // nothing to transfer
    {msgNothingToTransfer, u"Нет сертификатов для передачи. Файл не создан."},
    // packet built and packed
    {msgPacketBuilt, u"Пакет сертификатов сформирован. Укажите, куда сохранить файл."},
    // transfer file written
    {msgTransferFileWritten, u"Файл для передачи данных в ЦБД сохранён."},
    // transfer file not written: the user cancelled the choice of where
    {msgTransferFileCancelled, u"Файл для передачи данных в ЦБД не сохранён: сохранение отменено."},
    // data download: connection failed (%1 error code, %2 system error text)
    {msgDownloadConnectFailed, u"Не удалось подключиться к серверу ЦБД. Код ошибки %1: %2"},
    // data download: request could not be sent (%1 error code, %2 system error text)
    {msgDownloadSendFailed, u"Не удалось отправить запрос на сервер ЦБД. Код ошибки %1: %2"},
    // changes request: connection failed (%1 error code, %2 system error text)
    {msgChangesConnectFailed, u"Не удалось подключиться к серверу ЦБД для получения изменений. Код ошибки %1: %2"},
    // changes request could not be sent (%1 error code, %2 system error text)
    {msgChangesSendFailed, u"Не удалось отправить на сервер ЦБД запрос изменений. Код ошибки %1: %2"},
    // data from the central database saved to a file
    {msgDownloadSaved, u"Данные из ЦБД получены и сохранены в файл."},

    // 0x400021xx page-layout editor
    // adding an empty text to a dictionary
    {msgLayoutNothingTyped, u"Введите текст, который нужно добавить в справочник."},
    // the dictionary already holds the text
    {msgLayoutAlreadyThere, u"Такая запись в справочнике уже есть."},
    // adding a counterparty (%1 the text)
    {msgLayoutAddParty, u"Добавить «%1» в справочник контрагентов?"},
    // adding goods to the goods list (%1 the text)
    {msgLayoutAddGoods, u"Добавить «%1» в справочник товаров?"},

    // 0x400022xx users
    // renaming a user to an empty name
    {msgEmptyUserName, u"Имя пользователя не может быть пустым."},
    // renaming a user to the administrator's reserved name (%1 that name)
    {msgReservedUserName, u"Имя «%1» зарезервировано за администратором. Выберите другое имя."},
    // the user list could not be written to the configuration file (%1 the reason)
    {msgUsersNotWritten, u"Изменения списка пользователей не удалось записать в файл настроек: %1. Они будут записаны при завершении работы программы."},

    // 0x400023xx the exchange worker and its launch
    // the worker's command line does not start with three numbers (%1 field number, %2 its text)
    {msgBadWorkerCommandLine, u"Программа обмена запущена с неверной командной строкой: поле %1 («%2») должно быть целым числом. Операция не выполнена."},
    // the exchange worker could not be started (%1 program file, %2 the reason)
    {msgWorkerNotStarted, u"Не удалось запустить программу обмена %1: %2"},
};

constexpr bool strictlyAscending()
{
    return std::adjacent_find(std::begin(kEntries), std::end(kEntries),
                              [](const Entry &a, const Entry &b) { return a.id >= b.id; })
        == std::end(kEntries);
}
static_assert(strictlyAscending(), "message ids must be sorted and unique");

} // namespace

std::optional<QString> catalogueText(quint32 id)
{
    const auto it = std::lower_bound(std::begin(kEntries), std::end(kEntries), id,
                                     [](const Entry &e, quint32 key) { return e.id < key; });
    if (it == std::end(kEntries) || it->id != id)
        return std::nullopt;
    return QString::fromUtf16(it->text);
}

} // namespace Platform
