// Certificates laid out in a Word document made from the page templates "QZ7PageFirst.docx"
// (first sheet of a certificate) and "QZ7PageNext.docx" (its continuation sheets): box texts in
// the cells of the sheet's table, goods lines fitted to the goods rows of the sheet and carried
// on to next sheets.
#pragma once
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

class CertificateRow;
class LocalStore;

// The text of box n of a certificate as the printed blank shows it (1 to 14).
QString CertificateBoxText(const CertificateRow &cert, int box);

class TCertsToWord
{
public:
    // Templates of the data folder by default.
    TCertsToWord(LocalStore &store, const QString &firstTemplate, const QString &nextTemplate);

    // The report header of a list export: the chamber, workstation, date and these rows (the
    // last search's options, name and value). Without it the document holds only certificates.
    void SetReportHeader(int tppNumber, int workstationNumber, const QList<QPair<QString, QString>> &searchOptions);

    // Writes the certificates in this order to `target` (atomically). Raises on any failure
    // (the target is then not written).
    void Write(const QList<qint64> &ids, const QString &target);

    // Sheets written for each certificate by the last Write (first sheet included).
    const QList<int> &SheetCounts() const { return m_sheets; }

private:
    LocalStore &m_store;
    QString m_first, m_next;
    std::optional<QList<QPair<QString, QString>>> m_header;
    int m_tppNumber = 0;
    int m_workstationNumber = 0;
    QList<int> m_sheets;
};
