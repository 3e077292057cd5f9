// Replaces a set of files of one folder by new ones as one step that survives a kill at any
// point: the folder holds either the whole old set or the whole new one after the next start.
//
// The new files are prepared in a staging folder inside the target folder (Staging()), so that
// every move is a rename. Run() writes a small journal into the folder first, moves the current
// files into the staging folder's "previous" folder, moves the new ones in, and then drops the
// journal and the staging folder. A run that dies on the way leaves the journal; Recover(),
// called by every start of either program before anything in the folder is opened, finds it
// and completes the replacement when every new file is already in place, or puts the old
// files back otherwise. A lock file held during Run() and Recover() keeps a starting program
// from recovering a replacement that is still running.
#pragma once
#include <QString>
#include <QStringList>

#include <functional>

class FileSetReplacement
{
public:
    // Takes the folder's replacement lock (waiting while another program recovers or replaces
    // there) and makes a new private (0700) staging folder inside it. steps, when given, is
    // called with the number of each step of Run() as it is about to be taken (1 = the journal
    // is written), so that a test can end the process there.
    explicit FileSetReplacement(const QString &folder, std::function<void(int step)> steps = {});
    // Removes the staging folder with whatever is left in it and releases the lock.
    ~FileSetReplacement();
    FileSetReplacement(const FileSetReplacement &) = delete;
    FileSetReplacement &operator=(const FileSetReplacement &) = delete;

    // Empty when the lock or the staging folder could not be had (see Error()).
    const QString &Staging() const { return m_staging; }
    const QString &Error() const { return m_error; }

    // Replaces the files (names without folders, all present in the staging folder) by the
    // staged ones; the names in alsoAside (a database's journal) must not stay beside the new
    // set and go aside with the old files when present. Empty text on success; otherwise why it
    // failed, with the old files back in place.
    QString Run(const QStringList &files, const QStringList &alsoAside = {});

    struct Recovery
    {
        enum Outcome { Nothing, Completed, RolledBack, Failed } outcome = Nothing;
        QStringList files; // the files of the replacement that was found
        QString error;     // Failed: what could not be moved (the journal stays for the next start)
    };
    // Finishes or undoes a replacement a killed run left in folder, and removes staging folders
    // no journal names (left by a run killed while it filled one).
    static Recovery Recover(const QString &folder);

private:
    void Step(int number) const;

    QString m_folder;
    QString m_staging;
    QString m_error;
    int m_lock = -1;
    std::function<void(int step)> m_steps;
};
