// Rendering of the multipart/form-data body: part headers, values, contents, closing line.
#include "Globals/net/MultipartFormData.h"

#include <QDateTime>

#include <algorithm>
#include <cstring>

namespace {

// Produces a multipart/form-data body piece by piece, so that file contents are never gathered in
// memory unless ReadAll is asked for. Reading walks the fields in order: the header and short
// values go through a pending buffer, while a content stream is copied straight into the caller's
// buffer. The closing line follows the last field. The size is computed from the same rendering
// functions without reading the contents, so both paths must change together. Fields should stay
// as they are from the size query until the last read.
const QByteArray kLineBreak = QByteArrayLiteral("\r\n");

// The file name without its folder, whichever separator the caller used.
QByteArray BareFileName(const QByteArray &path)
{
    // Each search gives -1 when its mark is absent, so a bare name is kept whole, and
    // "C:\docs\a.cer" becomes "a.cer".
    const qsizetype cut = std::max({path.lastIndexOf('/'), path.lastIndexOf('\\'), path.lastIndexOf(':')});
    return path.mid(cut + 1);
}

QByteArray LinesText(const QByteArrayList &lines)
{
    QByteArray text;
    for (const QByteArray &line : lines)
        text += line + kLineBreak;
    return text;
}

} // namespace

// ---- TBaseStream -----------------------------------------------------------------------------

qint64 TBaseStream::Read(char *buffer, qint64 count)
{
    if (count <= 0 || buffer == nullptr)
        return 0;
    return DoRead(buffer, 0, count);
}

qint64 TBaseStream::Write(const char *, qint64)
{
    return 0;
}

qint64 TBaseStream::Seek(qint64 offset, SeekOrigin origin)
{
    return DoSeek(offset, origin);
}

void TBaseStream::SetSize(qint64 size)
{
    DoSetSize(size);
}

qint64 TBaseStream::Size()
{
    // Measures by seeking to the end and back, so a derived stream must answer those seeks without
    // losing its place.
    const qint64 position = Seek(0, SeekOrigin::Current);
    const qint64 size = Seek(0, SeekOrigin::End);
    Seek(position, SeekOrigin::Beginning);
    return size;
}

// ---- Fields ----------------------------------------------------------------------------------

TFormDataField::~TFormDataField()
{
    ClearContent();
}

void TFormDataField::SetContentStream(QIODevice *stream, bool owns)
{
    // Releases the previous content first; a stream passed with owns set is deleted by the field
    // later.
    ClearContent();
    m_stream = stream;
    m_owns = owns && stream != nullptr;
}

void TFormDataField::SetContentLines(const QByteArrayList &lines)
{
    ClearContent();
    m_lines = lines;
    m_hasLines = true;
}

void TFormDataField::ClearContent()
{
    if (m_owns)
        delete m_stream;
    m_stream = nullptr;
    m_owns = false;
    m_lines.clear();
    m_hasLines = false;
}

TFormDataField &TFormDataFields::Add()
{
    // Each field is allocated separately, so the reference returned stays valid when further
    // fields are added.
    m_items.push_back(std::make_unique<TFormDataField>());
    return *m_items.back();
}

// ---- TMultiPartFormDataStream ----------------------------------------------------------------

TMultiPartFormDataStream::TMultiPartFormDataStream()
    : m_boundary(QByteArrayLiteral("--------")
                 + QDateTime::currentDateTime().toString(QStringLiteral("MMddyyHHmmsszzz")).toLatin1()),
      m_contentType(QByteArrayLiteral("multipart/form-data; boundary=") + m_boundary)
{
}

QByteArray TMultiPartFormDataStream::PartHeader(const TFormDataField &field) const
{
    // The boundary is 8 dashes and 15 digits, 23 characters, so this first line takes 2 + 23 + 2 =
    // 27 bytes.
    QByteArray header = "--" + m_boundary + kLineBreak;
    header += "Content-Disposition: form-data; name=\"" + field.PartName + '"';
    if (field.IsFile())
        header += "; filename=\"" + BareFileName(field.PartFileName) + '"';
    header += kLineBreak;
    if (field.IsFile())
        header += "Content-Type: " + field.PartContentType + kLineBreak;
    header += kLineBreak;
    // A plain value is part of the header text; a file's content follows separately.
    if (!field.IsFile())
        header += field.PartValue + kLineBreak;
    return header;
}

QByteArray TMultiPartFormDataStream::ClosingLine() const
{
    return "--" + m_boundary + "--" + kLineBreak;
}

void TMultiPartFormDataStream::Rewind()
{
    // A field stream left half-read by an earlier pass starts again from its beginning.
    if (m_input)
        m_input->seek(0);
    m_input = nullptr;
    m_item = 0;
    m_pending.clear();
}

qint64 TMultiPartFormDataStream::DoRead(char *buffer, qint64 offset, qint64 count)
{
    // The rewind asked for by a seek to the start happens here, at the next read.
    if (!m_initialised) {
        m_initialised = true;
        Rewind();
    }
    const int fieldCount = m_fields.Count();
    char *out = buffer + offset;
    qint64 delivered = 0;
    while (delivered < count) {
        // m_item runs one past the field count once the closing line is queued; with nothing
        // pending either, the body is complete.
        if (m_item > fieldCount && m_pending.isEmpty() && !m_input)
            break;
        // The next field starts only after the previous one is fully delivered. One with a stream
        // keeps m_item until that stream ends; any other is rendered whole and passed at once.
        if (m_pending.isEmpty() && !m_input && m_item < fieldCount) {
            const TFormDataField &field = m_fields.Item(m_item);
            m_pending = PartHeader(field);
            if (field.ContentStream()) {
                m_input = field.ContentStream();
                m_input->seek(0);
            } else {
                if (field.HasContent())
                    m_pending += LinesText(field.ContentLines());
                ++m_item;
            }
        }
        // A header longer than the space left is split, and the remainder waits in m_pending for
        // the next call.
        const qint64 fromPending = std::min<qint64>(m_pending.size(), count - delivered);
        if (fromPending > 0) {
            std::memcpy(out + delivered, m_pending.constData(), static_cast<size_t>(fromPending));
            m_pending.remove(0, fromPending);
            delivered += fromPending;
        }
        if (m_input && delivered < count) {
            const qint64 wanted = count - delivered;
            qint64 got = m_input->read(out + delivered, wanted);
            if (got < 0)
                got = 0;
            delivered += got;
            // A short read, or an error counted as 0 bytes, ends the content. If the stream ends
            // exactly at the buffer's edge, the next call reads 0 bytes and ends it then.
            if (got < wanted) {
                m_input->seek(0);
                m_input = nullptr;
                ++m_item;
                m_pending += kLineBreak;
            }
        }
        // Also true at once when there are no fields, so an empty form still yields its closing
        // line.
        if (m_item == fieldCount && !m_input) {
            m_pending += ClosingLine();
            ++m_item;
        }
    }
    m_position += delivered;
    return delivered;
}

qint64 TMultiPartFormDataStream::DoWrite(const char *, qint64, qint64)
{
    return 0;
}

qint64 TMultiPartFormDataStream::CalculatedSize() const
{
    // Must match DoRead byte for byte: a stream adds its size plus 2 for the line break, while
    // lines already include theirs. The closing line is added in DoSeek.
    qint64 size = 0;
    for (int i = 0; i < m_fields.Count(); ++i) {
        const TFormDataField &field = m_fields.Item(i);
        size += PartHeader(field).size();
        if (field.ContentStream())
            size += field.ContentStream()->size() + kLineBreak.size();
        else if (field.HasContent())
            size += LinesText(field.ContentLines()).size();
    }
    return size;
}

qint64 TMultiPartFormDataStream::DoSeek(qint64 offset, SeekOrigin origin)
{
    switch (origin) {
    case SeekOrigin::Beginning:
        // Only a return to the very start moves the stream; any other offset leaves the position
        // unchanged. Size relies on this when it restores a position in mid-body.
        if (offset == 0) {
            m_initialised = false;
            m_position = 0;
            return 0;
        }
        return m_position;
    case SeekOrigin::Current:
        return m_position;
    case SeekOrigin::End:
        return CalculatedSize() + ClosingLine().size();
    }
    return m_position;
}

void TMultiPartFormDataStream::DoSetSize(qint64)
{
}

QByteArray TMultiPartFormDataStream::ReadAll()
{
    Seek(0, SeekOrigin::Beginning);
    QByteArray body;
    char chunk[16384];
    for (;;) {
        const qint64 n = Read(chunk, sizeof chunk);
        if (n <= 0)
            break;
        body.append(chunk, n);
    }
    // Leaves the stream at its start, so the body can be read again.
    Seek(0, SeekOrigin::Beginning);
    return body;
}
