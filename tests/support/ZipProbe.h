// Reads the order of a zip archive's entries straight through libzip: the tests' check of the
// archives our writers make (office documents want their content types first).
#pragma once

#include <QByteArray>
#include <QString>

#include <zip.h>

#include <stdexcept>

namespace TestSupport {

// The name of the archive's first entry; throws when the bytes are no archive or it is empty.
inline QString FirstZipEntryName(const QByteArray &archive)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_buffer_create(archive.constData(), zip_uint64_t(archive.size()), 0, &error);
    zip_t *zip = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (!zip) {
        if (source)
            zip_source_free(source);
        throw std::runtime_error("no zip archive");
    }
    const char *name = zip_get_num_entries(zip, 0) > 0 ? zip_get_name(zip, 0, ZIP_FL_ENC_GUESS) : nullptr;
    const QString result = name ? QString::fromUtf8(name) : QString();
    zip_discard(zip);
    if (!name)
        throw std::runtime_error("empty zip archive");
    return result;
}

} // namespace TestSupport
