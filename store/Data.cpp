// The data module: identity, configuration with the user list, dictionaries and the store.
#include "Data.h"

#include "CertificateReads.h"
#include "DataDefs.h"
#include "LocalStore.h"

#include "Globals/common/CommonQZ7.h"
#include "Globals/common/ProgramState.h"
#include "Globals/codfile/CodFile.h"
#include "Globals/codfile/FileHelpers.h"
#include "Globals/codfile/TransformSource.h"
#include "Globals/dataset/Packet.h"
#include "Globals/net/bnMsInternet.h"
#include "Globals/text/TobrinWin.h"
#include "Platform/AppRoot.h"
#include "Platform/RunAside.h"
#include "Platform/Cp1251.h"
#include "Platform/sqlite/Sqlite.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <pugixml.hpp>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>
#include "Platform/messages/DataMessages.h"
#include "Platform/messages/EventIds.h"

namespace {

// Rows left to the process's end: only memory, which the system takes back at once. A later run
// in the same process (tests) frees the earlier run's rows here, so at most one run's are held.
void leaveToProcessEnd(std::initializer_list<const DataSet *> sets)
{
    static auto *kept = new std::vector<std::shared_ptr<const void>>();
    kept->clear();
    for (const DataSet *ds : sets)
        if (std::shared_ptr<const void> rows = ds->ShareRows())
            kept->push_back(std::move(rows));
}

// Writes the packet unless the file already holds exactly it (an unreadable file is written).
void writeWhenDifferent(const QString &path, QByteArray packet, bool encipher, const QByteArray &key)
{
    QByteArray stored;
    bool same = false;
    try {
        same = QFile::exists(path) && LoadDataFileToStream(path, stored, encipher, key) && stored == packet;
    } catch (const std::exception &) {
        same = false;
    }
    if (encipher && !stored.isEmpty())
        stored.fill('\0');
    if (!same)
        SaveStreamToDataFile(path, packet, encipher, key);
    if (encipher)
        packet.fill('\0');
}
const QString kEncipherFailure = QStringLiteral("Error raise while encrypting process.");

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
        return PacketVersion(LoadFileToStr(path)).value_or(0);
    } catch (const std::exception &) {
        return 0;
    }
}

// The file as the system sees it: absent (empty), or its size and the moment it was written. A
// stamp that differs at the end of the run means the file was taken away or changed meanwhile.
QString fileStamp(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QString();
    return QString::number(info.size()) + QLatin1Char(':') + QString::number(info.lastModified().toMSecsSinceEpoch());
}

// A damaged dictionary is kept beside its name, never deleted: the user's data stays recoverable.
// A second damage within the same second gets a numbered name rather than failing the rename.
// The name it now has; empty when there was no file or it could not be renamed.
QString setAside(const QString &path)
{
    if (!QFile::exists(path))
        return QString();
    const QString stem = path + QStringLiteral(".damaged-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString aside = stem;
    for (int n = 1; QFile::exists(aside) && n < 100; ++n)
        aside = stem + QLatin1Char('-') + QString::number(n);
    return QFile::rename(path, aside) ? aside : QString();
}

const QString kIdentityFile = QStringLiteral("i.cod");
const QString kConfigurationFile = QStringLiteral("k.cod");

const Dictionary &goodsDictionary()
{
    return DictionaryOf(DictionaryKind::Goods);
}

// A spoiled file found at the exit is kept aside before the run's rows are written in its place.
void setAsideSpoiled(const QString &path)
{
    if (const QString aside = setAside(path); !aside.isEmpty())
        LogError(QStringLiteral("Data.TDM.SaveAll()"), QStringLiteral("Указанный файл данных поврежден:\r") + path +
                                                           QStringLiteral("\r Он сохранён под именем ") + aside);
}

// Whether the identity read into ds is one of this program: one record, of the program's code.
bool identityValid(DataSet &ds)
{
    return ds.Active() && ds.RecordCount() == 1 && ds.Locate(QStringLiteral("PK_Code"), QStringLiteral("QZ7"));
}

// Reads the identity file into ds, in the current form or the older container. False when
// neither reads it as a valid identity.
bool readIdentityFile(const QString &path, DataSet &ds)
{
    try {
        int version = 0;
        LoadDataSetFromFileVer(path, ds, version, true);
        return identityValid(ds);
    } catch (const std::exception &) {
    }
    try {
        ThlTransformSource older;
        older.setIsCrypto(true);
        older.setFileFormat(TDataPacketFormat::dfXMLUTF8);
        older.LoadDataSet(path, ds);
        return identityValid(ds);
    } catch (const std::exception &) {
        return false;
    }
}

// Upper case per code unit, so that the type-ahead test never meets a text whose length changed.
QString upperUnits(QString text)
{
    for (QChar &c : text)
        c = c.toUpper();
    return text;
}

// Holds a dictionary's grids and filter off while a routine works on all its rows, and puts
// both back on every path.
class AllRows
{
public:
    explicit AllRows(DataSet &ds) : m_ds(ds), m_filtered(ds.Filtered())
    {
        m_ds.DisableControls();
        m_ds.SetFiltered(false);
    }
    ~AllRows()
    {
        try {
            m_ds.SetFiltered(m_filtered);
        } catch (...) {
        }
        m_ds.EnableControls();
    }
    AllRows(const AllRows &) = delete;
    AllRows &operator=(const AllRows &) = delete;

private:
    DataSet &m_ds;
    bool m_filtered;
};

// The store of the data module, raising when it is not connected: a rebuild reads all of it.
LocalStore &connectedStore(LocalStore *store)
{
    if (!store || !store->isConnected())
        throw std::runtime_error("база данных реестра не открыта");
    return *store;
}

// Replaces every row of a dictionary with the given ones and saves it (memory only). The values
// go in by field name: a list read from its file keeps the file's field order, which need not be
// ours. Should anything fail, the old rows come back from the packet taken first.
void replaceRows(TDM &dm, DataSet &ds, const QStringList &fieldNames, const std::vector<QVariantList> &rows)
{
    std::vector<Field> fields;
    for (const QString &name : fieldNames)
        fields.push_back(ds.FieldByName(name));
    ds.CheckBrowseMode();
    const QByteArray before = DataSetToPacket(ds);
    AllRows all(ds);
    try {
        ds.EmptyDataSet();
        for (const QVariantList &row : rows) {
            ds.Append();
            for (size_t i = 0; i < fields.size(); ++i)
                fields[i].SetValue(row.value(qsizetype(i)));
            ds.Post();
        }
        dm.Save(ds);
    } catch (...) {
        if (ds.State() == DataSetState::Edit || ds.State() == DataSetState::Insert)
            ds.Cancel();
        DataSetFromPacket(ds, before);
        throw;
    }
}

} // namespace

TDM::TDM(RunContext &run, StoreTell tell, QObject *parent)
    : QObject(parent), m_run(run), m_tell(std::move(tell)), m_store(std::make_unique<LocalStore>())
{
    setObjectName(QStringLiteral("DM"));
    DataModuleCreate();
}

TDM::~TDM()
{
    try {
        SaveAll();
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Data.TDM.DataModuleDestroy"), what(e));
    }
    if (m_leaveRows)
        leaveToProcessEnd({&cdsI, &cdsK, &cdsA, &cdsB, &cdsC, &cdsE, &cdsF, &cdsSearchOptions});
}

void TDM::DataModuleCreate()
{
    cdsI.setObjectName(QStringLiteral("cdsI"));
    cdsI.EditFieldDefs() = IdentityFields();
    cdsK.setObjectName(QStringLiteral("cdsK"));
    cdsK.EditFieldDefs() = ConfigurationFields();
    cdsIus.setObjectName(QStringLiteral("cdsIus"));
    cdsIus.EditFieldDefs() = UserFields();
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

    connect(&cdsI, &DataSet::afterOpen, this, [this] { cdsIAfterOpen(); });
    readIdentity();
}

void TDM::readIdentity()
{
    const QString path = dataFile(kIdentityFile);
    m_run.WorkStopped = !readIdentityFile(path, cdsI);
    if (m_run.WorkStopped) {
        m_tell(ProgramMessage(msgIdentityUnreadable, {Platform::appRoot()}, Platform::MsgIcon::Error, Platform::MsgButton::None));
        return;
    }
    // What the file holds, to be written back should it be taken away or spoiled during the run.
    m_identity = {DataSetToPacket(cdsI), fileStamp(path)};
}

void TDM::cdsIAfterOpen()
{
    if (cdsI.IsEmpty())
        return;
    // A field the identity's packet lacks reads as null, as a missing value of a row does.
    const Field tppn = cdsI.FindField(QStringLiteral("tppn"));
    const Field numLocale = cdsI.FindField(QStringLiteral("NumLocale"));
    const Field usersOld = cdsI.FindField(QStringLiteral("usersOld"));
    m_run.TppNumber = tppn.IsValid() ? tppn.AsInteger() : 0;
    m_run.WorkstationNumber = numLocale.IsValid() ? qMax(0, numLocale.AsInteger()) : 0;
    m_run.UsersOld = usersOld.IsValid() && usersOld.AsBoolean();
}

bool TDM::cdsBFilterRecord(DataSet &ds)
{
    if (GoodsFilter.text.isEmpty() || GoodsFilter.field.isEmpty())
        return true;
    try {
        return PosTextW(upperUnits(GoodsFilter.text), upperUnits(ds.FieldByName(GoodsFilter.field).AsWideString())) > 0;
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Data.TDM.cdsBFilterRecord"), what(e));
        return true;
    }
}

bool TDM::cdsCFilterRecord(DataSet &ds)
{
    if (ContragentFilter.text.isEmpty() || ContragentFilter.field.isEmpty())
        return true;
    try {
        return PosTextW(upperUnits(ContragentFilter.text),
                        upperUnits(ds.FieldByName(ContragentFilter.field).AsWideString())) > 0;
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Data.TDM.cdsCFilterRecord"), what(e));
        return true;
    }
}

TDM::HeldDictionary TDM::held(DictionaryKind kind)
{
    switch (kind) {
    case DictionaryKind::Countries:
        return {cdsA, CountryFields, &CountriesVersion};
    case DictionaryKind::Goods:
        return {cdsB, GoodsFields, nullptr};
    case DictionaryKind::Counterparties:
        return {cdsC, CounterpartyFields, nullptr};
    case DictionaryKind::Units:
        return {cdsE, UnitFields, &UnitsVersion};
    case DictionaryKind::Supplements:
        break;
    }
    return {cdsF, SupplementFields, &SupplementsVersion};
}

void TDM::takeUpdate(const Dictionary &dictionary)
{
    const QString path = dataFile(dictionary.file);
    const QString update = dataFile(dictionary.update);
    if (!QFile::exists(update))
        return;
    // An update that does not read (cut, garbled, of another list) is kept aside and told, never
    // copied over the dictionary it was to replace nor dropped unseen: the run goes on with that one.
    if (!ReadsAsDictionary(update, dictionary.file)) {
        updateDamaged(dictionary, update);
        return;
    }
    if (!QFile::exists(path)) {
        if (!QFile::rename(update, path))
            throw EFileError(QStringLiteral("Не удаётся переименовать файл \"%1\" в \"%2\".").arg(update, path).toStdString());
        return;
    }
    if (fileVersion(update) > fileVersion(path))
        SaveStrToFile(LoadFileToStr(update), path);
    QFile::remove(update);
}

void TDM::loadDictionary(DictionaryKind kind, DictionaryRead when)
{
    const Dictionary &dictionary = DictionaryOf(kind);
    const HeldDictionary dict = held(kind);
    const QString path = dataFile(dictionary.file);
    try {
        if (!dictionary.update.isEmpty())
            takeUpdate(dictionary);
        if (dict.version) {
            LoadDataSetFromFileVer(path, dict.ds, *dict.version, false);
        } else {
            LoadDataSetFromFile(path, dict.ds, false);
        }
        RequireDictionaryColumns(dict.ds, dictionary);
    } catch (const std::exception &e) {
        dictionaryFailed(kind, what(e), when);
        return;
    }
    fileRead(kind);
}

void TDM::fileRead(DictionaryKind kind)
{
    const HeldDictionary dict = held(kind);
    if (dict.ds.Active())
        m_fileState[&dict.ds] = {dict.ds.ContentGeneration(), dict.versionStamp(), fileStamp(dataFile(DictionaryOf(kind).file))};
}

void TDM::dictionaryFailed(DictionaryKind kind, const QString &message, DictionaryRead when)
{
    const Dictionary &dictionary = DictionaryOf(kind);
    const HeldDictionary dict = held(kind);
    const QString path = dataFile(dictionary.file);
    if (message.startsWith(kEncipherFailure)) {
        m_tell(ProgramMessage(msgDictionaryNotDeciphered, {}, Platform::MsgIcon::Error, Platform::MsgButton::None));
        return;
    }
    LogError(QStringLiteral("Data.TDM.LoadAll"), QStringLiteral("Указанный файл данных поврежден или отсутствует:\r") +
                                                     path + QStringLiteral("\r Будет создан новый файл."));
    // A damaged file is kept aside, named to the user, never deleted: the user's data stays
    // recoverable. Found by the start, before any work, it stops the run, so that no run goes
    // on with an empty dictionary unnoticed. Found once the work has begun, it must cost
    // nothing typed: the work goes on with the dictionary empty, and what is added to it is kept.
    if (QFile::exists(path)) {
        if (const QString aside = setAside(path); !aside.isEmpty()) {
            if (when == DictionaryRead::AtStart || m_run.WorkStopped) {
                m_tell(ProgramMessage(msgDictionaryDamaged, {QDir::toNativeSeparators(path), QDir::toNativeSeparators(aside)},
                                      Platform::MsgIcon::Warning, Platform::MsgButton::None));
                m_run.WorkStopped = true;
                return;
            }
            m_tell(ProgramMessage(msgDictionaryDamagedInWork,
                                  {QDir::toNativeSeparators(path), QDir::toNativeSeparators(aside), dictionary.title},
                                  Platform::MsgIcon::Warning, Platform::MsgButton::None));
        }
    } else if (when == DictionaryRead::AtStart) {
        tellStartsEmpty(dictionary);
    } else if (kind == DictionaryKind::Goods && m_goodsFileAtStart) {
        // There at the start, gone at the first use: taken away during the work.
        m_tell(ProgramMessage(msgDictionaryGoneInWork, {QDir::toNativeSeparators(path), dictionary.title},
                              Platform::MsgIcon::Warning, Platform::MsgButton::None));
    }
    if (when == DictionaryRead::AtStart && m_run.WorkStopped)
        return;
    // Empty from the module's own field list: a failed load may have left the file's in place.
    try {
        dict.ds.Close();
        dict.ds.EditFieldDefs() = dict.fields();
        dict.ds.CreateDataSet();
        // Left untouched, the empty dictionary writes no file: the next start finds it missing
        // and tells it again.
        fileRead(kind);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Data.TDM.LoadAll"), what(e));
    }
}

void TDM::updateDamaged(const Dictionary &dictionary, const QString &update)
{
    LogError(QStringLiteral("Data.TDM.LoadAll"), QStringLiteral("Указанный файл данных поврежден:\r") + update);
    if (const QString aside = setAside(update); !aside.isEmpty())
        m_tell(ProgramMessage(msgDictionaryUpdateDamaged,
                              {dictionary.title, QDir::toNativeSeparators(update), QDir::toNativeSeparators(aside)},
                              Platform::MsgIcon::Warning, Platform::MsgButton::None));
}

void TDM::tellStartsEmpty(const Dictionary &dictionary)
{
    const QString path = dataFile(dictionary.file);
    const QFileInfo info(path);
    // The latest copy set aside: their names carry the moment, so the last by name.
    const QStringList copies = info.dir().entryList({info.fileName() + QStringLiteral(".damaged-*")},
                                                    QDir::Files | QDir::Hidden, QDir::Name);
    if (copies.isEmpty()) {
        m_tell(ProgramMessage(msgDictionaryMissing, {dictionary.title, QDir::toNativeSeparators(path)},
                              Platform::MsgIcon::Warning, Platform::MsgButton::None));
        return;
    }
    m_tell(ProgramMessage(msgDictionaryStartsEmpty,
                          {dictionary.title, QDir::toNativeSeparators(path),
                           QDir::toNativeSeparators(info.dir().filePath(copies.last()))},
                          Platform::MsgIcon::Warning, Platform::MsgButton::None));
}

void TDM::LoadAll(const Progress &progress)
{
    WriteEventLog(evInformation, ecProgress, evTextEntry, {QCoreApplication::applicationFilePath()});
    WriteEventLog(evInformation, ecProgress, evTextEntry, {Platform::appRoot() + QLatin1Char('/')});
    // The goods are read later, on their first use or aside once the first page is up.
    const std::pair<DictionaryKind, int> atStart[] = {
        {DictionaryKind::Countries, 33}, {DictionaryKind::Counterparties, 89}, {DictionaryKind::Units, 92}, {DictionaryKind::Supplements, 95}};
    for (const auto &[kind, position] : atStart) {
        if (progress)
            progress(position, QStringLiteral("Данные: ") + DictionaryOf(kind).title);
        loadDictionary(kind, DictionaryRead::AtStart);
    }
    // A countries file without these columns still loads; only present columns are hidden.
    for (const QString &name : {QStringLiteral("VP"), QStringLiteral("IP")})
        if (Field f = cdsA.FindField(name); f.IsValid())
            f.SetVisible(false);
    m_goodsPending = true;
    const QString goodsFile = dataFile(goodsDictionary().file);
    m_goodsFileAtStart = QFile::exists(goodsFile);
    // The goods are read later, but an empty goods dictionary is told with the others.
    if (!m_run.WorkStopped && !m_goodsFileAtStart)
        tellStartsEmpty(goodsDictionary());
    if (m_run.WorkStopped)
        return;

    StoreIdentity identity{Platform::fromCp1251(GetTppKey()),
                           cdsI.Active() ? cdsI.FieldByName(QStringLiteral("tppa")).AsString() : QString()};
    InsertDefaults defaults;
    defaults.currentUserName = m_run.CurrentUserName;
    defaults.tppNumber = m_run.TppNumber;
    defaults.workstationNumber = m_run.WorkstationNumber;
    UpgradeObserver observer;
    observer.tell = m_tell;
    const StoreLoadResult result = m_store->loadStore(identity, defaults, observer);
    if (result.refusal)
        m_tell(*result.refusal);
    if (result.workStopped)
        m_run.WorkStopped = true;
    else
        m_run.AddressTPP = result.addressTpp;
}

DataSet &TDM::Goods()
{
    if (m_goodsPending) {
        if (m_goodsReading) {
            takeGoods();
        } else {
            m_goodsPending = false;
            loadDictionary(DictionaryKind::Goods, DictionaryRead::InWork);
        }
    }
    return cdsB;
}

// The goods file as read on its own thread: the rows, or what the reading raised.
struct TDM::GoodsReading
{
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    std::optional<PacketRows> rows;
    std::exception_ptr failure;
};

void TDM::ReadGoodsAside()
{
    if (!m_goodsPending || m_goodsReading)
        return;
    auto reading = std::make_shared<GoodsReading>();
    m_goodsReading = reading;
    Platform::RunAside(
        this,
        [reading, path = dataFile(goodsDictionary().file)] {
            std::optional<PacketRows> rows;
            std::exception_ptr failure;
            try {
                rows.emplace(ReadDataFileRows(path));
            } catch (...) {
                failure = std::current_exception();
            }
            const std::lock_guard<std::mutex> hold(reading->lock);
            reading->rows = std::move(rows);
            reading->failure = failure;
            reading->done = true;
            reading->ended.notify_all();
            return true;
        },
        [this, reading](Platform::AsideResult<bool>) {
            // Taken now, while nobody waits, unless the first use came first. Nobody asked for
            // the goods now: what their reading tells comes while the clerk may be typing.
            if (m_goodsReading != reading)
                return;
            StoreTell asked = std::exchange(m_tell, [tell = m_tell](const Platform::MessageRequest &request) {
                Platform::MessageRequest unasked = request;
                unasked.unasked = true;
                tell(unasked);
            });
            const auto restore = qScopeGuard([this, &asked] { m_tell = std::move(asked); });
            takeGoods();
        });
}

void TDM::takeGoods()
{
    const std::shared_ptr<GoodsReading> reading = std::move(m_goodsReading);
    m_goodsPending = false;
    {
        std::unique_lock<std::mutex> hold(reading->lock);
        if (!reading->done) {
            hold.unlock();
            // The clerk asked before the reading ended: the wait is shown while it lasts.
            const std::function<void()> shown = GoodsWait ? GoodsWait() : std::function<void()>();
            hold.lock();
            while (!reading->ended.wait_for(hold, std::chrono::milliseconds(30), [&] { return reading->done; })) {
                hold.unlock();
                if (shown)
                    shown();
                hold.lock();
            }
        }
    }
    try {
        if (reading->failure)
            std::rethrow_exception(reading->failure);
        LoadDataSetFromRows(cdsB, std::move(*reading->rows));
        reading->rows.reset();
        RequireDictionaryColumns(cdsB, goodsDictionary());
    } catch (const std::exception &e) {
        dictionaryFailed(DictionaryKind::Goods, what(e), DictionaryRead::InWork);
        return;
    }
    fileRead(DictionaryKind::Goods);
}

void TDM::Save(DataSet &ds)
{
    if (m_run.WorkStopped || !ds.Active())
        return;
    try {
        if (ds.State() == DataSetState::Edit || ds.State() == DataSetState::Insert) {
            ds.UpdateRecord();
            // An untouched new record stays pending: posting it would add an empty row.
            if (ds.Modified())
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
        for (DataSet *ds : {&cdsA, &cdsB, &cdsC, &cdsE, &cdsF, &cdsIus, &cdsK, &cdsI})
            Save(*ds);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Data.TDM.Save()"), what(e));
    }
}

void TDM::CancelChanges(DataSet &ds)
{
    if (m_run.WorkStopped || !ds.Active())
        return;
    ds.Cancel();
    ds.CancelUpdates();
    ds.MergeChangeLog();
}

void TDM::SaveAll()
{
    if (m_run.WorkStopped && !m_run.NormalExit)
        return;
    Save();
    // Each file on its own: one that cannot be written leaves the others to be written.
    for (const Dictionary &dictionary : Dictionaries())
        try {
            saveWhenChanged(dictionary);
        } catch (const std::exception &e) {
            LogError(QStringLiteral("Data.TDM.SaveAll()"), what(e));
        }
    try {
        // The configuration is read by the start-up and its user list written by the users page
        // itself: the small file is compared with what it holds.
        if (cdsK.Active()) {
            const QString path = dataFile(kConfigurationFile);
            if (!configurationReads())
                setAsideSpoiled(path);
            writeWhenDifferent(path, DataSetToPacket(cdsK), true, GetTppKey());
        }
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Data.TDM.SaveAll()"), what(e));
    }
    try {
        writeBackIdentity();
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Data.TDM.SaveAll()"), what(e));
    }
}

void TDM::LoadConfiguration(DataSet &into) const
{
    const QString path = dataFile(kConfigurationFile);
    const QByteArray key = GetTppKey();
    try {
        LoadDataSetFromFile(path, into, true, key);
    } catch (const std::exception &) {
        ThlTransformSource older;
        older.setIsCrypto(true);
        older.LoadDataSet(path, into, key);
    }
}

bool TDM::configurationReads() const
{
    DataSet probe;
    try {
        LoadConfiguration(probe);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

void TDM::writeBackIdentity()
{
    // Read by the start and written by this run only through SetUserOld: written again only when
    // it was taken away or spoiled meanwhile, as the run last knew it.
    const QString path = dataFile(kIdentityFile);
    if (m_identity.packet.isEmpty() || m_identity.stamp == fileStamp(path))
        return;
    if (QFile::exists(path)) {
        DataSet probe;
        probe.EditFieldDefs() = IdentityFields();
        if (readIdentityFile(path, probe))
            return;
        setAsideSpoiled(path);
    }
    QByteArray packet = m_identity.packet;
    SaveStreamToDataFile(path, packet, true);
    packet.fill('\0');
    m_identity.stamp = fileStamp(path);
}

void TDM::saveWhenChanged(const Dictionary &dictionary)
{
    const HeldDictionary dict = held(dictionary.kind);
    DataSet &ds = dict.ds;
    if (!ds.Active())
        return;
    const std::optional<int> version = dict.versionStamp();
    const QString file = dictionary.file;
    const QString path = dataFile(file);
    const auto known = m_fileState.find(&ds);
    const bool changed = known == m_fileState.end() || known->second.generation != ds.ContentGeneration()
                         || known->second.version != version;
    const bool moved = known != m_fileState.end() && known->second.stamp != fileStamp(path);
    if (!changed && !moved)
        return;
    // The file was taken away or changed during the run. Taken away, or spoiled, it is written
    // anew from the rows the run holds (a spoiled one kept aside first); a sound file put there
    // meanwhile stays, unless the run has rows of its own to write.
    if (moved && QFile::exists(path)) {
        if (!ReadsAsDictionary(path, file)) {
            setAsideSpoiled(path);
            if (QFile::exists(path))
                return;
        } else if (!changed) {
            return;
        }
    }
    SaveDataSetToFile(path, ds, false, {}, version);
    m_fileState[&ds] = {ds.ContentGeneration(), version, fileStamp(path)};
}

QByteArray TDM::GetTppKey() const
{
    if (!cdsI.Active())
        return {};
    const int code = cdsI.FieldIndex(QStringLiteral("PK_Code"));
    const int key = cdsI.FieldIndex(QStringLiteral("tppk"));
    if (code < 0 || key < 0)
        return {};
    for (int row = 0; row < cdsI.RecordCount(); ++row)
        if (cdsI.RowValue(row, code).toString().compare(QLatin1String("QZ7"), Qt::CaseInsensitive) == 0)
            return Platform::toCp1251(cdsI.RowValue(row, key).toString());   // the key's 8-bit form
    return {};
}

bool TDM::LocateUser(const QString &name)
{
    return cdsIus.Active() && cdsIus.Locate(QStringLiteral("n"), name, loCaseInsensitive);
}

void TDM::SetUserOld()
{
    try {
        const QString path = dataFile(kIdentityFile);
        QByteArray text;
        if (!LoadDataFileToStream(path, text, true))
            return;
        const QByteArray marked = "usersOld=\"FALSE\"";
        const qsizetype at = text.indexOf(marked);
        if (at <= 0 || at + marked.size() >= text.size())
            return;
        text.replace(at, marked.size(), "usersOld=\"TRUE\"");
        SaveStreamToDataFile(path, text, true);
        m_identity = {text, fileStamp(path)};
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

int TDM::DaysWithoutSync(const QDate &today)
{
    bool ok = false;
    qint64 lastSync = ReadOption(LocalStore::CommonUser, QStringLiteral("LastSync")).toLongLong(&ok);
    if (!ok || lastSync < 0)
        lastSync = 0;
    const qint64 todayNumber = DateToDayNumber(today);
    qint64 earliest = todayNumber;
    Platform::Sql::Statement q(m_store->db(), QStringLiteral("select min(LastDate) as ld from mcod where LastDate > ?"));
    q.bindInt64(0, lastSync);
    // Only a whole day number counts; anything else stored there leaves today (no days).
    if (q.step() && q.columnType(0) == Platform::Sql::ColumnType::Integer) {
        const qint64 ld = q.columnInt64(0);
        if (ld >= 0)
            earliest = ld;
    }
    return static_cast<int>(qMax<qint64>(0, todayNumber - earliest));
}

QString TDM::GetErrorFromServer(const QString &reply)
{
    return ServerErrorText(reply);
}

void TDM::DisconnectDatabase()
{
    m_store->disconnect();
}

void TDM::ReconnectDatabase()
{
    if (!m_store->isConnected())
        m_store->connect();
}

QString TDM::GetMemoFirstString(const QString &text)
{
    if (!text.contains(QLatin1Char('\n')))
        return text;
    // The first line ends at its CR LF, or at a bare LF of text written elsewhere.
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text.at(i) == QLatin1Char('\r') || text.at(i) == QLatin1Char('\n'))
            return text.left(i);
    return text;
}

QString TDM::RemoveChrs(const QString &text)
{
    QString out = text;
    for (QChar &c : out)
        if (c.unicode() < 32)
            c = QLatin1Char(' ');
    return out;
}

QString TDM::RemoveChrsGetText(const Field &field)
{
    return RemoveChrs(field.AsString());
}

TDM::RebuildResult TDM::UpdateGoods(const Progress &progress)
{
    RebuildResult result;
    try {
        if (!Goods().Active())
            throw std::runtime_error("справочник товаров не открыт");
        Platform::Sql::Connection &db = connectedStore(m_store.get()).db();
        Platform::Sql::Statement count(db, QStringLiteral("select count(distinct d8) as nm from dcod"));
        const qint64 total = count.step() ? qMax<qint64>(1, count.columnInt64(0)) : 1;
        std::vector<QVariantList> rows;
        QSet<QString> seen;
        Platform::Sql::Statement q(db, QStringLiteral("select distinct d8 from dcod"));
        qint64 done = 0;
        while (q.step()) {
            const QString name = q.columnWide(0);
            ++done;
            if (progress)
                progress(static_cast<int>(qMin<qint64>(1000, done * 1000 / total)), QString());
            // "distinct" compares the stored values: one name stored as text and as UTF-16 bytes
            // comes twice, so the names are compared once more as texts.
            if (name.isEmpty() || seen.contains(name))
                continue;
            seen.insert(name);
            rows.push_back({name});
        }
        replaceRows(*this, cdsB, {QStringLiteral("ru")}, rows);
        result.ok = true;
        result.rows = int(rows.size());
    } catch (const std::exception &e) {
        result.error = what(e);
        LogError(QStringLiteral("TDM.UpdateGoods();"), result.error);
    }
    return result;
}

TDM::RebuildResult TDM::UpdateContragents3(const Progress &progress)
{
    RebuildResult result;
    try {
        if (!cdsC.Active())
            throw std::runtime_error("справочник контрагентов не открыт");
        Platform::Sql::Connection &db = connectedStore(m_store.get()).db();
        // A party longer than the dictionary's field is kept cut to it, and compared so: two
        // parties that differ only beyond the cut become one row.
        const int nf1Size = cdsC.FieldByName(QStringLiteral("Nf1")).Size();
        const int nf2Size = cdsC.FieldByName(QStringLiteral("Nf2")).Size();
        const auto fit = [](int size, const QString &text) { return size > 0 ? text.left(size) : text; };
        const qint64 total = qMax<qint64>(1, CertificateReads::CountCertificates(db, {}, CertificateReads::TDrafts::Counted));
        std::vector<QVariantList> rows;
        QSet<QString> seen;
        const struct { int part; const char *sql; } passes[] = {
            {1, "select distinct Sender,Exporter from mcod "},
            {2, "select distinct Recipient,Importer from mcod "},
        };
        for (const auto &pass : passes) {
            Platform::Sql::Statement q(db, QString::fromLatin1(pass.sql));
            qint64 done = 0;
            while (q.step()) {
                const QString nf1 = fit(nf1Size, q.columnWide(0));
                const QString nf2 = fit(nf2Size, q.columnWide(1));
                ++done;
                if (progress)
                    progress(static_cast<int>(qMin<qint64>(1000, done * 1000 / total)), QString());
                if (nf1.isEmpty() && nf2.isEmpty())
                    continue;
                const QString key = QString::number(pass.part) + QLatin1Char('\x1f') + nf1 + QLatin1Char('\x1f') + nf2;
                if (seen.contains(key))
                    continue;
                seen.insert(key);
                rows.push_back({nf1, nf2, pass.part});
            }
        }
        replaceRows(*this, cdsC, {QStringLiteral("Nf1"), QStringLiteral("Nf2"), QStringLiteral("part")}, rows);
        result.ok = true;
        result.rows = int(rows.size());
    } catch (const std::exception &e) {
        result.error = what(e);
        LogError(QStringLiteral("TDM.UpdateContragents3();"), result.error);
    }
    return result;
}
