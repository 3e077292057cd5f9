// Benchmark (not a test): writing and loading a counterparty dictionary of 100,000 rows, as
// the dictionary is configured (index on Nf1, filter part=1), and a type-ahead locate in it.
// Run: dataset_bench [rows]
#include "Globals/dataset/DataSetText.h"
#include "Globals/dataset/Packet.h"

#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    DataSet src({FieldDef("Nf1", FieldType::WideString, 4096), FieldDef("Nf2", FieldType::WideString, 4096),
                 FieldDef("part", FieldType::SmallInt)});
    src.CreateDataSet();
    src.DisableControls();
    // With the default row count, multiplying by 7919 visits each number once in scattered order
    // (0, 7919, 15838, ...), so the index has real sorting to do. The part alternates between 1
    // and 2, so the filter keeps half the rows.
    for (int i = 0; i < rows; ++i)
        src.AppendRecord({QStringLiteral("ООО «Контрагент %1» ул. Ленина, д. %2").arg((i * 7919) % rows).arg(i % 200),
                          QStringLiteral("Экспортёр номер %1").arg(i), 1 + i % 2});
    src.EnableControls();

    QElapsedTimer t;
    t.start();
    const QByteArray packet = DataSetToPacket(src);
    std::printf("write %d rows: %lld ms, %lld bytes\n", rows, qint64(t.elapsed()), qint64(packet.size()));

    const int runs = 5;
    // Negative means that no run has been timed yet. The shortest of the runs is kept because it
    // is the least disturbed by other load.
    qint64 best = -1;
    for (int run = 0; run < runs; ++run) {
        // A new dataset each time keeps a run from profiting from the one before. Index and filter
        // are set before loading, so their cost falls within the measured time; the field part
        // arrives only with the packet.
        DataSet cdsC({FieldDef("Nf1", FieldType::WideString)});
        cdsC.SetIndexFieldNames("Nf1");
        cdsC.SetFilter("part=1");
        cdsC.SetFiltered(true);
        cdsC.SetFilterCaseInsensitive(true);
        t.restart();
        DataSetFromPacket(cdsC, packet);
        const qint64 ms = t.elapsed();
        best = best < 0 ? ms : std::min(best, ms);
        if (run == 0) {
            std::printf("load with index and filter: %lld ms, %d rows shown\n", ms, cdsC.RecordCount());
            t.restart();
            // In a default run the filtered rows carry even numbers, so the first hit is 99990,
            // near the end of the text order. The search therefore passes over almost the whole
            // view.
            const bool found = LocateText(cdsC, "Nf1", QStringLiteral("ооо «контрагент 9999"), ltIgnoreCase | ltStartsWith);
            std::printf("LocateText over the view: %lld ms (%s)\n", qint64(t.elapsed()), found ? "found" : "not found");
        }
    }
    std::printf("best load of %d runs: %lld ms\n", runs, best);

    t.restart();
    // Has no fields of its own and takes them from the packet, which gives the load time without
    // sorting or filtering.
    DataSet plain;
    DataSetFromPacket(plain, packet);
    std::printf("load without index or filter: %lld ms\n", qint64(t.elapsed()));
    return 0;
}
