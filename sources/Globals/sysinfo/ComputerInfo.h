// Short texts describing the workstation, for the workstation element of the exchange packet:
// memory, disk, processor, operating system and the desktop's default browser.
//
// The functions take no arguments, keep no state and never raise: a fact that cannot be read,
// or that does not exist on Linux, gives the empty text (or the empty part of a text).
// 8-bit results (QByteArray) hold ASCII; the others are wide texts.
#pragma once

#include <QByteArray>
#include <QString>

// The .NET Framework version; the framework does not exist on Linux: always empty.
QByteArray GetDotNetVersion();

// Product name, service pack and build, joined by single blanks: the PRETTY_NAME of
// os-release (else the kernel's name), an empty service-pack part, and the kernel release with
// the machine type ("Debian GNU/Linux 12 (bookworm)  6.1.0-18-amd64 x86_64").
QString GetOSVersion();

// Total physical memory in whole megabytes ("8192" for 8 GiB); empty when unknown.
QByteArray GetMemorySize();

// Size of the file system holding the program file, and the space on it available to this
// user, in whole megabytes; empty when the file system cannot be asked.
QString GetDiskSize();
QString GetDiskFree();

// Three lines joined by CR LF: the processor's description (PROCESSOR_IDENTIFIER when set,
// else the model name of /proc/cpuinfo, else the machine type), the number of logical
// processors, and the rated clock followed by "~MHz" (the largest cpufreq frequency, else the
// "cpu MHz" of /proc/cpuinfo); the third line is empty where the clock is not published.
QString GetCPUInfo();

// The desktop's default web browser: the Name of its desktop entry, a blank and the version of
// the package that installed the entry (dpkg), or the name alone where no package owns it;
// empty when no browser is set. The entry is read from the mimeapps.list files as the desktop's
// tools read them, without starting any process (the worker asks this on every run).
QString GetDefaultBrowser();

namespace ComputerInfo {

// The text of GetCPUInfo from its sources: the PROCESSOR_IDENTIFIER value, the content of
// /proc/cpuinfo, that of cpufreq's cpuinfo_max_freq (kHz), the number of processors and the
// machine type. Missing or malformed sources give empty parts, never a failure.
QString CpuInfoText(const QString &identifierVariable, const QByteArray &cpuinfo,
                    const QByteArray &maxFreqKHz, long processors, const QString &machine);

// The default-browser lookup: the first installed desktop entry named for x-scheme-handler/http
// (else text/html) in the [Default Applications] of the mimeapps.list files in the XDG order
// (config home, config dirs, data home, data dirs; the desktop's own file first in each), then
// of the data dirs' defaults.list. Each file is read up to 1 MiB.
QString DefaultBrowserFromMimeApps();

// The version of the installed package whose dpkg file list (in the dpkg folder given, as
// /var/lib/dpkg) holds the path, read from the folder's files; empty for paths outside /usr
// and for files no package owns.
QString PackageVersionOf(const QString &path, const QString &dpkgAdminDir);

// Name (and version, as above) of a desktop entry ("firefox-esr.desktop") found in the XDG
// application folders; empty when there is no such entry or it has no name.
QString DesktopEntryProduct(const QString &desktopId);

} // namespace ComputerInfo
