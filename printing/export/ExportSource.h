// What the office exports read: the certificates the register lists, in its order, with their
// goods rows, and where the templates and the written documents live.
#pragma once
#include "core/store/CertEditBuffer.h"

#include <QList>
#include <QString>
#include <QStringList>

class LocalStore;
class TRegisterList;

// One goods row of a certificate (dcod), texts as stored.
struct TGoodsTexts
{
    QString d6, d71, d72, d8, d9, d101, d102, d11;
};

// The ids of the certificates the register lists (its author filter and order), read through a
// list of the export's own, so the register's current certificate and pages stay as they are.
QList<qint64> ListedCertificateIds(LocalStore &store, const TRegisterList &shown);
// The certificate with this id; raises EOfficeError when it is gone.
CertificateRow ReadCertificate(LocalStore &store, qint64 id);
// Its goods rows in their stored order.
QList<TGoodsTexts> ReadGoods(LocalStore &store, qint64 id);

// A template of the data folder ("data\QZ7PageFirst.docx" and the like); raises EOfficeError
// naming it when it is missing.
QString ExportTemplatePath(const QString &fileName);
// The folder of the written documents: the user's documents folder (the home folder without
// one), subfolder QZ7. Not made here.
QString ExportFolder();
// A new file for a written document in ExportFolder() (made private, 0700, when missing): the
// base name with the time of writing (never an existing file).
QString ExportTargetPath(const QString &baseName, const QString &suffix);
