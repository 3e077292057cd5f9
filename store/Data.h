// The data module of the main program: the installation identity, the workstation
// configuration with its user list, the dictionaries and the local store.
#pragma once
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
    // bulk of the dictionaries and no start needs them. A damaged file is told then, set aside
    // and stops the run, as it would have at the start.
    DataSet &Goods();
    void SaveAll() override;
    void Save();
    void Save(DataSet &dataSet);
    void CancelChanges(DataSet &dataSet);

    QByteArray GetTppKey() const;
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
    void loadDictionary(DataSet &ds, std::vector<FieldDef> (*fields)(), const QString &file, const QString &updateFile,
                        int *version);
    void readIdentity();
    // Writes a dictionary's file only when its rows (or the version stamped on it) changed
    // since the file was read or written.
    void saveWhenChanged(DataSet &ds, const QString &file, std::optional<int> version = {});

    RunContext &m_run;
    StoreTell m_tell;
    std::unique_ptr<LocalStore> m_store;
    bool m_leaveRows = false;
    bool m_goodsPending = false;   // b.cod is still to be read (Goods())
    // The content generation and version stamp each dictionary had when its file was last
    // read or written.
    std::map<const DataSet *, std::pair<quint64, std::optional<int>>> m_fileGeneration;
};
