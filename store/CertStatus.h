// The certificate statuses (column STATUS of mcod), their sets and the word a clerk reads for
// each: the one place every layer takes them from.
#pragma once
#include <QString>
#include <QtGlobal>

// Certificate statuses (column STATUS of mcod).
enum CertStatus : int {
    csDraft = 6,            // project
    csIssued = 7,
    csSpoiled = 8,          // spoiled blank
    csAnnulled = 9,
    csDuplicate = 10,
    csIssuedInstead = 11,   // issued in place of an annulled certificate
    csInsteadDraft = 12,    // project of a replacement of an annulled certificate
    csCopyDraft = 66,       // project made from a certificate that was not a project
};

// Drafts: projects of the three kinds. A draft never travels to the server; every other
// certificate does.
constexpr bool IsDraftStatus(qint64 status)
{
    return status == csDraft || status == csInsteadDraft || status == csCopyDraft;
}

// The same sets as conditions on mcod's STATUS for the statements. A row without a status is a
// draft (the column's default).
inline constexpr char kDraftStatusSql[] = "coalesce(STATUS, 6) IN (6, 12, 66)";
inline QString TravelsStatusSql()
{
    return QStringLiteral("(NOT %1)").arg(QLatin1String(kDraftStatusSql));
}

// Whether the number is one of the statuses above.
constexpr bool IsKnownStatus(qint64 status)
{
    switch (status) {
    case csDraft: case csIssued: case csSpoiled: case csAnnulled: case csDuplicate:
    case csIssuedInstead: case csInsteadDraft: case csCopyDraft:
        return true;
    default:
        return false;
    }
}

// The status as a clerk reads it: "проект", "выдан", ... ("неизвестен" for any other code; only
// its low 8 bits count).
QString CertStatusText(int status);
