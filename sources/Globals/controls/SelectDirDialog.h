// TSelectDirDialog: the folder chooser the main window uses to pick backup folders.
#pragma once
#include <QFlags>
#include <QObject>
#include <QString>

// Browse options, in the order the program's settings name them (bits 0 to 6).
enum TulFlag {
    sRETURNONLYFSDIRS = 0x01,
    sDONTGOBELOWDOMAIN = 0x02,
    sSTATUSTEXT = 0x04,
    sRETURNFSANCESTORS = 0x08,
    sBROWSEFORCOMPUTER = 0x10,
    sBROWSEFORPRINTER = 0x20,
    sBROWSEINCLUDEFILES = 0x40,
};
Q_DECLARE_FLAGS(TulFlags, TulFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TulFlags)

class TSelectDirDialog : public QObject
{
    Q_OBJECT

public:
    explicit TSelectDirDialog(QObject *owner = nullptr);

    // Title of the chooser.
    QString Caption() const { return m_caption; }
    void setCaption(const QString &caption) { m_caption = caption; }
    // The folder chosen by the last successful Execute; empty otherwise. Kept as wide text:
    // folder names outside the 8-bit code page must reach the backup copy unchanged.
    QString Directory() const { return m_directory; }
    TulFlags ulFlags() const { return m_flags; }
    void setUlFlags(TulFlags flags) { m_flags = flags; }

    // Shows the chooser (modal, needs input: a batch run cancels it). True when a folder was
    // chosen; with sRETURNONLYFSDIRS the choice must be an existing folder. Directory is
    // emptied first, so a cancel never leaves an earlier choice behind.
    bool Execute();

private:
    QString m_caption;
    QString m_directory;
    TulFlags m_flags;
};
