// The data module of the main program: the installation identity, the workstation
// configuration with its user list, the dictionaries and the local store.
#pragma once
#include "Globals/codfile/Dictionaries.h"
#include "Globals/common/BackupCopy.h"
#include "Globals/dataset/DataSet.h"
#include "StoreMessage.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include "Platform/messages/DataMessages.h"
#include "Platform/Today.h"

class LocalStore;
class RunContext;

// A dictionary window's filter of its list: rows whose column `field` contains `text`, any case.
struct DictionaryFilter
{
    QString field;
    QString text;
};

class TDM : public QObject, public BackupSource
{
    Q_OBJECT
public:
    // Reads the identity i.cod into the run's context; sets its WorkStopped (with message
    // msgIdentityUnreadable) when it cannot. The context outlives the data module. tell shows the
    // module's messages to the user (the module shows no window itself); they come on the way of
    // the construction and of LoadAll, each before the work goes on.
    TDM(RunContext &run, StoreTell tell, QObject *parent = nullptr);
    // Saves the datasets (after a normal run only, see SaveAll).
    ~TDM() override;

    DataSet cdsI;            // installation identity (one record)
    DataSet cdsK;            // workstation configuration (one record) with the nested user list u
    DataSet cdsIus;          // the user list: detail of cdsK's field u
    DataSet cdsA, cdsC, cdsE, cdsF;   // countries, counterparties, units, supplements
    // The goods dictionary (b.cod): read it through Goods(), which loads it on its first use.
    DataSet cdsB;
    DataSet cdsSearchOptions;

    // Progress callback of the loading (position 0..100, text).
    using Progress = std::function<void(int, const QString &)>;

    // Loads the dictionaries the start needs and opens the store; sets WorkStopped on a damaged
    // store. The goods dictionary waits for its first use (Goods()).
    void LoadAll(const Progress &progress = {});
    // The goods dictionary, read from b.cod on the first call after LoadAll: its rows are the
    // bulk of the dictionaries and no start needs them. A damaged file is told then and set
    // aside, and the work goes on with the goods empty: nothing typed is lost, every save works,
    // and what is added to them is written at the end.
    DataSet &Goods();
    // Starts reading b.cod on a thread of its own (once the first page is up), so that the first
    // goods list finds its rows at hand; Goods() takes them, waiting for the reading while it
    // still runs. Nothing when the goods are read already or being read.
    void ReadGoodsAside();
    // Made when Goods() has to wait for that reading, called about every 30 ms while the wait
    // lasts and dropped once the rows are there: the program keeps its wait window painted so.
    std::function<std::function<void()>()> GoodsWait;
    void SaveAll() override;
    void Save();
    void Save(DataSet &dataSet);
    void CancelChanges(DataSet &dataSet);

    QByteArray GetTppKey() const;
    // Reads the configuration k.cod into the dataset with the installation key, in the current
    // form or the older container; raises what the older container's reading raised.
    void LoadConfiguration(DataSet &into) const;
    bool LocateUser(const QString &name);
    void SetUserOld();

    // Options of Options2: section "COMMON_USER" or a user's name.
    QString ReadOption(const QString &section, const QString &name, const QString &defaultValue = {});
    void SaveOption(const QString &section, const QString &name, const QString &value);

    // Days the oldest change after the last synchronisation has waited until today (0 when none).
    int DaysWithoutSync(const QDate &today = Platform::today());
    // The error text of a central-server answer ("" for an ordinary answer); raises on text that is not XML.
    // Kept with the data module's text helpers; no caller in this build.
    static QString GetErrorFromServer(const QString &reply);

    // The outcome of a dictionary rebuild.
    struct RebuildResult
    {
        bool ok = false;
        int rows = 0;        // rows of the new list
        QString error;       // why the old list was kept
    };

    // The dictionary rebuilds of the administrator's maintenance actions. The new list is read
    // in full beside the old one and takes its place only when the reading succeeded; a failure
    // is logged and keeps the old list. The list's filter state is kept; progress gets 0..1000.
    // cdsB anew from the distinct non-empty goods names (d8) of dcod.
    RebuildResult UpdateGoods(const Progress &progress = {});
    // cdsC anew: part 1 from the distinct (Sender, Exporter) pairs of mcod, part 2 from the
    // distinct (Recipient, Importer) pairs, both cut to the field size; pairs of two empty
    // texts are left out.
    RebuildResult UpdateContragents3(const Progress &progress = {});

    // The text before the first carriage return when the text holds a line feed; else the text.
    // Kept with the data module's text helpers; no caller in this build.
    static QString GetMemoFirstString(const QString &text);
    // Every character below 32 becomes a blank.
    // Kept with the data module's text helpers; no caller in this build.
    static QString RemoveChrs(const QString &text);
    // Display-text handler of a field (FieldDef::onGetText): its text through RemoveChrs.
    // Kept with the data module's text helpers; no caller in this build.
    static QString RemoveChrsGetText(const Field &field);

    // Versions stamped on the loaded a.cod, e.cod and f.cod (0 when absent).
    int CountriesVersion = 0;
    int UnitsVersion = 0;
    int SupplementsVersion = 0;

    LocalStore *Store() const { return m_store.get(); }
    // The run's context: the installation's numbers, the user, the run's flags.
    RunContext &Run() const { return m_run; }

    // The filters of the goods and counterparty lists (the dictionary windows set them).
    DictionaryFilter GoodsFilter;
    DictionaryFilter ContragentFilter;
    // Called at the program's end: the teardown still saves what changed and closes the store,
    // but leaves the dictionaries' rows for the system to take back with the process instead of
    // freeing them row by row (the bulk of an exit's time with a full goods dictionary).
    void LeaveRowsToProcessEnd() { m_leaveRows = true; }

    void DisconnectDatabase() override;
    void ReconnectDatabase() override;

private:
    void DataModuleCreate();
    void cdsIAfterOpen();
    bool cdsBFilterRecord(DataSet &ds);
    bool cdsCFilterRecord(DataSet &ds);
    // Where a dictionary's file is met: by the start, which may still stop the run, or once the
    // work has begun, when a damaged file must cost nothing typed.
    enum class DictionaryRead { AtStart, InWork };
    // What the module holds of a dictionary: its dataset, the field list it starts empty with,
    // and the version stamped on its file (none for a dictionary without updates).
    struct HeldDictionary
    {
        DataSet &ds;
        std::vector<FieldDef> (*fields)();
        int *version;
        std::optional<int> versionStamp() const { return version ? std::optional<int>(*version) : std::nullopt; }
    };
    HeldDictionary held(DictionaryKind kind);
    void loadDictionary(DictionaryKind kind, DictionaryRead when);
    // Takes the dictionary's update file in place of its file when it is newer; one that does
    // not read is kept aside and told.
    void takeUpdate(const Dictionary &dictionary);
    // A dictionary file that could not be read: told, set aside when damaged, and the
    // dictionary empty (or, at the start, the run stopped).
    void dictionaryFailed(DictionaryKind kind, const QString &message, DictionaryRead when);
    // Tells that a dictionary starts empty: its file is missing, or was set aside damaged.
    void tellStartsEmpty(const Dictionary &dictionary);
    // A dictionary's update file that does not read: logged, kept aside, and told.
    void updateDamaged(const Dictionary &dictionary, const QString &update);
    // The dictionary now holds what its file holds.
    void fileRead(DictionaryKind kind);
    struct GoodsReading;
    void takeGoods();
    void readIdentity();
    // Writes a dictionary's file when its rows (or the version stamped on it) changed since the
    // file was read or written, or when the file was taken away or spoiled meanwhile.
    void saveWhenChanged(const Dictionary &dictionary);
    // Whether the configuration file reads whole (LoadConfiguration).
    bool configurationReads() const;
    // Writes the identity as the run last knew it when its file was taken away or spoiled.
    void writeBackIdentity();

    RunContext &m_run;
    StoreTell m_tell;
    std::unique_ptr<LocalStore> m_store;
    bool m_leaveRows = false;
    bool m_goodsPending = false;   // b.cod is still to be read (Goods())
    bool m_goodsFileAtStart = false;   // b.cod was there when the other dictionaries were read
    std::shared_ptr<GoodsReading> m_goodsReading;   // its reading aside, until taken
    // What each dictionary and its file were when the file was last read or written: the rows'
    // content generation, the version stamped on the file, and the file's own stamp.
    struct FileState
    {
        quint64 generation = 0;
        std::optional<int> version;
        QString stamp;
    };
    std::map<const DataSet *, FileState> m_fileState;
    // The identity as its file held it (plain packet) and that file's stamp, when last read or written.
    struct IdentityState
    {
        QByteArray packet;
        QString stamp;
    };
    IdentityState m_identity;
};
