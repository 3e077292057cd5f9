// The data module: identity, configuration with the user list, dictionaries and the store.
#include "Data.h"

#include "DataDefs.h"
#include "LocalStore.h"

#include "core/common/CommonQZ7.h"
#include "core/common/ProgramState.h"
#include "Globals/codfile/CodFile.h"
#include "Globals/codfile/FileHelpers.h"
#include "Globals/codfile/TransformSource.h"
#include "Globals/dataset/Packet.h"
#include "Globals/text/TobrinWin.h"
#include "Platform/AppRoot.h"
#include "Platform/Dialogs.h"
#include "Platform/sqlite/Sqlite.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSet>
#include <pugixml.hpp>

#include <exception>

// Holds the program's datasets and moves them between the data folder, memory and the SQLite
// store. The TDM constructor defines the fields and reads the identity, which supplies the chamber
// and workstation numbers; LoadAll needs these later when it fills the dictionaries and opens the
// store. Save merges edits in memory only, and SaveAll writes the files. The global WorkStopped
// links these steps: a failed load sets it, and loading, creating and saving then hold back so
// that existing data is not overwritten.
TDM *DM = nullptr;

namespace {

constexpr quint32 msgIdentityUnreadable = 0x40001301;
constexpr quint32 msgDictionaryNotDeciphered = 0x40001302;
constexpr quint32 msgDictionaryDamaged = 0x40001303;
// loadDictionary compares the start of exception texts with this string. If the wording differed
// from the one thrown, such a file would be treated as damaged.
const QString kEncipherFailure = QStringLiteral("Error raise while encrypting process.");
const QString kCommonUser = QStringLiteral("COMMON_USER");

QString dataFile(const QString &name)
{
    return Platform::appPath(QStringLiteral("data\\") + name);
}

QString what(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// The packet version of a data file; 0 when it has none or cannot be read.
int fileVersion(const QString &path)
{
    try {
        // A file without a version counts as 0, so any update with a positive version replaces it,
        // while an update that cannot be read never wins.
        return PacketVersion(LoadFileToStr(path)).value_or(0);
    } catch (const std::exception &) {
        return 0;
    }
}

// A damaged dictionary is kept beside its name, never deleted: the user's data stays recoverable.
bool setAside(const QString &path)
{
    if (!QFile::exists(path))
        return false;
    const QString aside = path + QStringLiteral(".damaged-") +
                          QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    // Returns false when the rename fails, for instance because the target name already exists;
    // QFile::rename does not overwrite.
    return QFile::rename(path, aside);
}

} // namespace

TDM::TDM(QObject *parent) : QObject(parent), m_store(std::make_unique<LocalStore>())
{
    setObjectName(QStringLiteral("DM"));
    DataModuleCreate();
}

// Saves a last time. Exceptions are caught here because one leaving a destructor would end the
// program, and DM is cleared only if it still points to this object.
TDM::~TDM()
{
    try {
        SaveAll();
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Data.TDM.DataModuleDestroy"), what(e));
    }
    if (DM == this)
        DM = nullptr;
}

// Sets up fields, indexes and filters before anything is loaded, and reads the identity last.
// Constructing a TDM can therefore already set WorkStopped and show a message.
void TDM::DataModuleCreate()
{
    cdsI.setObjectName(QStringLiteral("cdsI"));
    cdsI.EditFieldDefs() = IdentityFields();
    cdsK.setObjectName(QStringLiteral("cdsK"));
    cdsK.EditFieldDefs() = ConfigurationFields();
    cdsIus.setObjectName(QStringLiteral("cdsIus"));
    cdsIus.EditFieldDefs() = UserFields();
    // The user list is not a file of its own: its rows are stored in field u of the current cdsK
    // row.
    cdsIus.SetDataSetField(&cdsK, QStringLiteral("u"));
    cdsIus.SetIndexFieldNames(QStringLiteral("id"));

    cdsA.setObjectName(QStringLiteral("cdsA"));
    cdsA.EditFieldDefs() = CountryFields();
    cdsA.SetIndexFieldNames(QStringLiteral("IP"));
    cdsA.SetFilter(QStringLiteral("alpha<>'UZ'"));

    cdsB.setObjectName(QStringLiteral("cdsB"));
    cdsB.EditFieldDefs() = GoodsFields();
    cdsB.SetOnFilterRecord([this](DataSet &ds) { return cdsBFilterRecord(ds); });

    cdsC.setObjectName(QStringLiteral("cdsC"));
    cdsC.EditFieldDefs() = CounterpartyFields();
    cdsC.SetIndexFieldNames(QStringLiteral("Nf1"));
    // UpdateContragents3 stores senders and exporters as part 1 and recipients and importers as
    // part 2, so this filter shows the first group until it is changed.
    cdsC.SetFilter(QStringLiteral("part=1"));
    cdsC.SetFilterCaseInsensitive(true);
    cdsC.SetFiltered(true);
    cdsC.SetOnFilterRecord([this](DataSet &ds) { return cdsCFilterRecord(ds); });

    cdsE.setObjectName(QStringLiteral("cdsE"));
    cdsE.EditFieldDefs() = UnitFields();
    cdsE.SetIndexFieldNames(QStringLiteral("ru"));
    cdsE.SetFilter(QStringLiteral("part=0"));
    cdsE.SetFiltered(true);

    cdsF.setObjectName(QStringLiteral("cdsF"));
    cdsF.EditFieldDefs() = SupplementFields();
    cdsF.SetIndexFieldNames(QStringLiteral("code"));
    cdsF.SetFiltered(true);

    cdsSearchOptions.setObjectName(QStringLiteral("cdsSearchOptions"));
    cdsSearchOptions.EditFieldDefs() = SearchOptionFields();
    cdsSearchOptions.CreateDataSet();

    // Connected before readIdentity, since opening cdsI there is what passes the numbers on to the
    // globals.
    connect(&cdsI, &DataSet::afterOpen, this, [this] { cdsIAfterOpen(); });
    readIdentity();
}

// Tries the current file format first and the older XML form only if that throws. A file that
// loads but holds the wrong content is not tried again. In either case the result must be exactly
// one record with PK_Code QZ7, otherwise WorkStopped is set and the user is told.
void TDM::readIdentity()
{
    const QString path = dataFile(QStringLiteral("i.cod"));
    auto valid = [this] {
        return cdsI.Active() && cdsI.RecordCount() == 1 && cdsI.Locate(QStringLiteral("PK_Code"), QStringLiteral("QZ7"));
    };
    try {
        int version = 0;
        LoadDataSetFromFileVer(path, cdsI, version, true);
        WorkStopped = !valid();
    } catch (const std::exception &) {
        try {
            ThlTransformSource older;
            older.setIsCrypto(true);
            older.setFileFormat(TDataPacketFormat::dfXMLUTF8);
            older.LoadDataSet(path, cdsI);
            WorkStopped = !valid();
        } catch (const std::exception &) {
            WorkStopped = true;
        }
    }
    if (WorkStopped)
        Platform::showMessage(GetCaptionFmt(msgIdentityUnreadable, {Platform::appRoot()}), ProgramName,
                              Platform::MsgIcon::Error);
}

// Copies the identity's numbers into the globals. An empty dataset leaves them as they were.
void TDM::cdsIAfterOpen()
{
    if (cdsI.IsEmpty())
        return;
    TppNumber = cdsI.FieldByName(QStringLiteral("tppn")).AsInteger();
    // A negative workstation number becomes 0.
    WorkstationNumber = qMax(0, cdsI.FieldByName(QStringLiteral("NumLocale")).AsInteger());
    UsersOld = cdsI.FieldByName(QStringLiteral("usersOld")).AsBoolean();
}

// Keeps a row when the chosen field contains the filter text, with both sides in upper case.
// Without a text or a field each row passes, and so does a row whose check throws, so that an
// error hides no data.
bool TDM::cdsBFilterRecord(DataSet &ds)
{
    if (GoodsFilterText.isEmpty() || GoodsFilterField.isEmpty())
        return true;
    try {
        return PosTextW(GoodsFilterText.toUpper(), ds.FieldByName(GoodsFilterField).AsWideString().toUpper()) > 0;
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Data.TDM.cdsBFilterRecord"), what(e));
        return true;
    }
}

// Works like cdsBFilterRecord, but with the counterparty filter's own text and field.
bool TDM::cdsCFilterRecord(DataSet &ds)
{
    if (ContragentFilterText.isEmpty() || ContragentFilterField.isEmpty())
        return true;
    try {
        return PosTextW(ContragentFilterText.toUpper(), ds.FieldByName(ContragentFilterField).AsWideString().toUpper()) > 0;
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Data.TDM.cdsCFilterRecord"), what(e));
        return true;
    }
}

// Brings in a waiting update file, then loads the dictionary. On failure it either leaves the file
// alone, sets it aside and stops the run, or creates an empty dataset, depending on the kind of
// error and the file.
void TDM::loadDictionary(DataSet &ds, const QString &file, const QString &updateFile, int *version)
{
    const QString path = dataFile(file);
    bool recreate = false;
    try {
        if (!updateFile.isEmpty()) {
            const QString update = dataFile(updateFile);
            if (QFile::exists(update)) {
                if (QFile::exists(path)) {
                    // Only a strictly newer update is copied: version 5 replaces 4, but 4 does not
                    // replace 4. The update is removed either way, so it is not compared again at
                    // the next start.
                    if (fileVersion(update) > fileVersion(path))
                        SaveStrToFile(LoadFileToStr(update), path);
                    QFile::remove(update);
                } else if (!QFile::rename(update, path)) {
                    throw EFileError(("cannot rename " + update + " to " + path).toStdString());
                }
            }
        }
        if (version) {
            LoadDataSetFromFileVer(path, ds, *version, false);
        } else {
            LoadDataSetFromFile(path, ds, false);
        }
    } catch (const std::exception &e) {
        const QString message = what(e);
        // The file could not be deciphered, which does not mean it is damaged. It stays where it
        // is, and returning here avoids an empty replacement.
        if (message.startsWith(kEncipherFailure)) {
            Platform::showMessage(GetCaption(msgDictionaryNotDeciphered), ProgramName, Platform::MsgIcon::Error);
            return;
        }
        LogError(QStringLiteral("Data.TDM.LoadAll"), QStringLiteral("Указанный файл данных поврежден или отсутствует:\r") +
                                                         path + QStringLiteral("\r Будет создан новый файл."));
        recreate = true;
        // Files b.cod and c.cod hold entries gathered from the user's work, so a damaged one is
        // renamed and the run stops. A missing one makes setAside return false and is created
        // empty. The rename is tried before WorkStopped is tested: if both are damaged, c.cod
        // brings the message and b.cod is later moved without a second one.
        if ((path.contains(QLatin1String("b.cod")) || path.contains(QLatin1String("c.cod"))) && setAside(path) &&
            !WorkStopped) {
            Platform::showMessage(GetCaption(msgDictionaryDamaged), ProgramName, Platform::MsgIcon::Warning);
            WorkStopped = true;
        }
    }
    // Once the run is stopped no empty dataset is created, so none can be saved in place of the
    // real data.
    if (recreate && !WorkStopped) {
        ds.Close();
        ds.CreateDataSet();
    }
}

// Loads the dictionaries one after another and opens the store last, because the store needs the
// identity and makes no sense after a failed dictionary. The progress callback may be empty.
void TDM::LoadAll(const Progress &progress)
{
    WriteEventLog(evInformation, 4, 0x40000101, {QCoreApplication::applicationFilePath()});
    WriteEventLog(evInformation, 4, 0x40000101, {Platform::appRoot() + QLatin1Char('/')});
    auto step = [&](int position, const char *text) {
        if (progress)
            progress(position, QString::fromUtf8(text));
    };
    step(33, "Данные: Страны");
    loadDictionary(cdsA, QStringLiteral("a.cod"), QStringLiteral("as.cod"), &CountriesVersion);
    // The dataset stays closed after a deciphering error, and its fields must not be touched then.
    if (cdsA.Active()) {
        cdsA.FieldByName(QStringLiteral("VP")).SetVisible(false);
        cdsA.FieldByName(QStringLiteral("IP")).SetVisible(false);
    }
    step(89, "Данные: Контрагенты");
    loadDictionary(cdsC, QStringLiteral("c.cod"), QString(), nullptr);
    step(92, "Данные: Единицы измерения");
    loadDictionary(cdsE, QStringLiteral("e.cod"), QStringLiteral("es.cod"), &UnitsVersion);
    step(95, "Данные: Дополнения");
    loadDictionary(cdsF, QStringLiteral("f.cod"), QStringLiteral("fs.cod"), &SupplementsVersion);
    step(95, "Данные: Товары");
    loadDictionary(cdsB, QStringLiteral("b.cod"), QString(), nullptr);
    if (WorkStopped)
        return;

    // The key and the chamber's tppa value are handed over together; without an open identity both
    // are empty.
    StoreIdentity identity{QString::fromLatin1(GetTppKey()),
                           cdsI.Active() ? cdsI.FieldByName(QStringLiteral("tppa")).AsString() : QString()};
    InsertDefaults defaults;
    defaults.currentUserName = CurrentUserName;
    defaults.tppNumber = TppNumber;
    defaults.workstationNumber = WorkstationNumber;
    const StoreLoadResult result = m_store->loadStore(identity, defaults);
    if (result.workStopped)
        WorkStopped = true;
    else
        AddressTPP = result.addressTpp;
}

// Posts an edit in progress and merges the change log, all in memory. Errors are logged and thrown
// again so that the caller can stop.
void TDM::Save(DataSet &ds)
{
    if (WorkStopped || !ds.Active())
        return;
    try {
        if (ds.State() == DataSetState::Edit || ds.State() == DataSetState::Insert) {
            ds.UpdateRecord();
            ds.Post();
        }
        ds.MergeChangeLog();
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Data.TDM.Save(DS: TClientDataSet)"), what(e));
        throw;
    }
}

void TDM::Save()
{
    try {
        // The nested users come before the configuration that contains them. The first failure
        // ends the loop, and the datasets after it are not merged.
        for (DataSet *ds : {&cdsA, &cdsB, &cdsC, &cdsE, &cdsF, &cdsIus, &cdsK, &cdsI})
            Save(*ds);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Data.TDM.Save()"), what(e));
    }
}

// Cancel drops the record being edited, CancelUpdates drops the changes already posted, and the
// merge leaves an empty log.
void TDM::CancelChanges(DataSet &ds)
{
    if (WorkStopped || !ds.Active())
        return;
    ds.Cancel();
    ds.CancelUpdates();
    ds.MergeChangeLog();
}

void TDM::SaveAll()
{
    // A stopped run writes nothing unless NormalExit is set. This keeps half-loaded datasets from
    // replacing good files.
    if (WorkStopped && !NormalExit)
        return;
    try {
        // Save handles its own errors, so the files below are written even if a merge failed.
        Save();
        if (cdsC.Active())
            SaveDataSetToFile(dataFile(QStringLiteral("c.cod")), cdsC, false);
        if (cdsB.Active())
            SaveDataSetToFile(dataFile(QStringLiteral("b.cod")), cdsB, false);
        // The version read at loading is written back, because loadDictionary compares it with the
        // next es.cod.
        if (cdsE.Active())
            SaveDataSetToFile(dataFile(QStringLiteral("e.cod")), cdsE, false, {}, UnitsVersion);
        if (cdsK.Active())
            SaveDataSetToFile(dataFile(QStringLiteral("k.cod")), cdsK, true, GetTppKey());
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Data.TDM.SaveAll()"), what(e));
    }
}

QByteArray TDM::GetTppKey() const
{
    if (!cdsI.Active())
        return {};
    return cdsI.Lookup(QStringLiteral("PK_Code"), QStringLiteral("QZ7"), QStringLiteral("tppk")).toString().toLatin1();
}

// Ignores case, and on success leaves the cursor on the user's row for the caller to read.
bool TDM::LocateUser(const QString &name)
{
    return cdsIus.Active() && cdsIus.Locate(QStringLiteral("n"), name, loCaseInsensitive);
}

// Changes the flag directly in the text of i.cod, without going through cdsI. The global UsersOld
// keeps its value until the identity is opened again.
void TDM::SetUserOld()
{
    try {
        const QString path = dataFile(QStringLiteral("i.cod"));
        QByteArray text;
        if (!LoadDataFileToStream(path, text, true))
            return;
        const QByteArray marked = "usersOld=\"FALSE\"";
        const qsizetype at = text.indexOf(marked);
        // Nothing is written when the mark is absent, as after an earlier call, or when it stands
        // at the very start or end of the text.
        if (at <= 0 || at + marked.size() >= text.size())
            return;
        text.replace(at, marked.size(), "usersOld=\"TRUE\"");
        SaveStreamToDataFile(path, text, true);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Data.TDM.SetUserOld"), what(e));
    }
}

QString TDM::ReadOption(const QString &section, const QString &name, const QString &defaultValue)
{
    return m_store->ReadOption(section, name, defaultValue);
}

void TDM::SaveOption(const QString &section, const QString &name, const QString &value)
{
    m_store->SaveOption(section, name, value);
}

QString TDM::ClaimNetGuid(const QString &sessionGuid)
{
    return m_store->ClaimNetGuid(sessionGuid);
}

void TDM::ReleaseNetGuid(const QString &sessionGuid)
{
    m_store->ReleaseNetGuid(sessionGuid);
}

// Counts the days since the earliest LastDate after the last synchronisation. With LastSync 100, a
// first later certificate on day 103 and today 110 the result is 7; with no later certificate it
// is 0.
int TDM::DaysWithoutSync()
{
    bool ok = false;
    qint64 lastSync = ReadOption(kCommonUser, QStringLiteral("LastSync")).toLongLong(&ok);
    // A missing, unreadable or negative value becomes 0, so all certificates with a positive day
    // count as unsent.
    if (!ok || lastSync < 0)
        lastSync = 0;
    const qint64 today = DateToDayNumber(QDate::currentDate());
    qint64 earliest = today;
    Platform::Sql::Statement q(m_store->db(), QStringLiteral("select min(LastDate) as ld from mcod where LastDate > ?"));
    q.bindInt64(0, lastSync);
    // An aggregate query returns a row even when nothing matches, with null as its value, hence
    // the second test.
    if (q.step() && !q.isNull(0)) {
        const qint64 ld = q.columnInt64(0);
        if (ld >= 0)
            earliest = ld;
    }
    return static_cast<int>(qMax<qint64>(0, today - earliest));
}

// Returns an empty string when the reply is not an authfailed packet and throws when it is not
// valid XML.
QString TDM::GetErrorFromServer(const QString &reply)
{
    const QByteArray utf8 = reply.toUtf8();
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(utf8.constData(), static_cast<size_t>(utf8.size()));
    if (!parsed)
        throw std::runtime_error(std::string("GetErrorFromServer: ") + parsed.description());
    const pugi::xml_node root = doc.document_element();
    if (std::string_view(root.name()) != "dataPacket" || std::string_view(root.attribute("name").value()) != "authfailed")
        return {};
    const QString message = QString::fromUtf8(root.child("message").child_value());
    // A refusal without text is returned as one space, so a caller testing for an empty string
    // still sees it as a refusal.
    return message.isEmpty() ? QStringLiteral(" ") : message;
}

void TDM::DisconnectDatabase()
{
    m_store->disconnect();
}

void TDM::ReconnectDatabase()
{
    // An open connection is kept, so calling this twice does not connect twice.
    if (!m_store->isConnected())
        m_store->connect();
}

// Cuts at the first carriage return if the text has a line feed at all: "a\r\nb" gives "a". A
// single line comes back unchanged.
QString TDM::GetMemoFirstString(const QString &text)
{
    if (!text.contains(QLatin1Char('\n')))
        return text;
    const qsizetype cr = text.indexOf(QLatin1Char('\r'));
    return cr < 0 ? text : text.left(cr);
}

// Replaces control characters with spaces, one for one, so the length stays the same: "a\tb"
// becomes "a b".
QString TDM::RemoveChrs(const QString &text)
{
    QString out = text;
    for (QChar &c : out)
        if (c.unicode() < 32)
            c = QLatin1Char(' ');
    return out;
}

// Adds goods names found in certificates to the dictionary. The names already there are collected
// first, and each new one joins the set at once. The result is merged in memory; SaveAll writes it
// to b.cod.
void TDM::UpdateGoods(const Progress &progress)
{
    try {
        QSet<QString> known;
        for (int row = 1; row <= cdsB.RecordCount(); ++row) {
            cdsB.SetRecNo(row);
            known.insert(cdsB.FieldByName(QStringLiteral("ru")).AsWideString());
        }
        Platform::Sql::Statement count(m_store->db(), QStringLiteral("select count(distinct d8) as nm from dcod"));
        // At least 1, because total is a divisor. Progress is given in thousandths, so 3 of 12
        // names report 250.
        const qint64 total = count.step() ? qMax<qint64>(1, count.columnInt64(0)) : 1;
        Platform::Sql::Statement q(m_store->db(), QStringLiteral("select distinct d8 from dcod"));
        qint64 done = 0;
        cdsB.DisableControls();
        while (q.step()) {
            const QString name = q.columnWide(0);
            ++done;
            if (progress)
                progress(static_cast<int>(done * 1000 / total), QString());
            // Names already in the dictionary are not added a second time.
            if (name.isEmpty() || known.contains(name))
                continue;
            known.insert(name);
            cdsB.Append();
            cdsB.FieldByName(QStringLiteral("ru")).SetAsWideString(name);
            cdsB.Post();
        }
        cdsB.EnableControls();
        Save(cdsB);
    } catch (const std::exception &e) {
        // An exception can come before or after the controls were disabled, so they are enabled
        // only if needed; otherwise attached views would stay frozen.
        if (cdsB.ControlsDisabled())
            cdsB.EnableControls();
        LogError(QStringLiteral("TDM.UpdateGoods();"), what(e));
    }
}

void TDM::UpdateContragents3(const Progress &progress)
{
    try {
        QSet<QString> known;
        const bool wasFiltered = cdsC.Filtered();
        // The usual filter hides the other part's rows. Left on, their keys would be missing from
        // the set and those counterparties would be added again.
        cdsC.SetFiltered(false);
        for (int row = 1; row <= cdsC.RecordCount(); ++row) {
            cdsC.SetRecNo(row);
            // The separator keeps the fields apart: without it the pairs "ab", "c" and "a", "bc"
            // would give the same key. The loop below must build its key in the same way.
            known.insert(cdsC.FieldByName(QStringLiteral("part")).AsString() + QLatin1Char('\x1f') +
                         cdsC.FieldByName(QStringLiteral("Nf1")).AsWideString() + QLatin1Char('\x1f') +
                         cdsC.FieldByName(QStringLiteral("Nf2")).AsWideString());
        }
        Platform::Sql::Statement countQuery(m_store->db(), QStringLiteral("select count(*) from mcod"));
        // All certificates are counted, while each pass reads only distinct pairs. With 200
        // certificates and 50 pairs a pass ends at 250, and the second pass starts from the
        // beginning.
        const qint64 total = countQuery.step() ? qMax<qint64>(1, countQuery.columnInt64(0)) : 1;
        cdsC.DisableControls();
        const struct { int part; const char *sql; } passes[] = {
            {1, "select distinct Sender,Exporter from mcod "},
            {2, "select distinct Recipient,Importer from mcod "},
        };
        for (const auto &pass : passes) {
            Platform::Sql::Statement q(m_store->db(), QString::fromLatin1(pass.sql));
            qint64 done = 0;
            while (q.step()) {
                const QString nf1 = q.columnWide(0);
                const QString nf2 = q.columnWide(1);
                ++done;
                if (progress)
                    progress(static_cast<int>(done * 1000 / total), QString());
                const QString key = QString::number(pass.part) + QLatin1Char('\x1f') + nf1 + QLatin1Char('\x1f') + nf2;
                // A pair is skipped only when both names are empty; one name is enough for an
                // entry.
                if ((nf1.isEmpty() && nf2.isEmpty()) || known.contains(key))
                    continue;
                known.insert(key);
                cdsC.AppendRecord({nf1, nf2, pass.part});
            }
        }
        cdsC.EnableControls();
        cdsC.SetFiltered(wasFiltered);
        Save(cdsC);
    } catch (const std::exception &e) {
        if (cdsC.ControlsDisabled())
            cdsC.EnableControls();
        LogError(QStringLiteral("TDM.UpdateContragents3();"), what(e));
    }
}
