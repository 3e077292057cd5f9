// A multipart/form-data request body rendered on demand, as a read-only stream, from a list of
// form fields. Every HTTPS connection owns one; the programs add no field to it today.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QIODevice>

#include <memory>
#include <vector>

// Stream base that funnels the stream operations into four overridable ones.
class TBaseStream
{
public:
    enum class SeekOrigin { Beginning, Current, End };

    virtual ~TBaseStream() = default;

    // Delivers up to count bytes into buffer; gives the number delivered.
    qint64 Read(char *buffer, qint64 count);
    // The stream is read-only: nothing is written, 0 is given.
    qint64 Write(const char *buffer, qint64 count);
    qint64 Seek(qint64 offset, SeekOrigin origin);
    void SetSize(qint64 size);
    // The whole length (a seek to the end); the read position is kept.
    qint64 Size();

protected:
    // Writes up to count bytes into buffer from offset on (buffer is big enough).
    virtual qint64 DoRead(char *buffer, qint64 offset, qint64 count) = 0;
    virtual qint64 DoWrite(const char *buffer, qint64 offset, qint64 count) = 0;
    virtual qint64 DoSeek(qint64 offset, SeekOrigin origin) = 0;
    virtual void DoSetSize(qint64 size) = 0;
};

// One form field: a plain value, or content (a stream or lines of text), optionally as a file.
class TFormDataField
{
public:
    TFormDataField() = default;
    ~TFormDataField();
    TFormDataField(const TFormDataField &) = delete;
    TFormDataField &operator=(const TFormDataField &) = delete;

    QByteArray PartValue;
    QByteArray PartFileName;
    QByteArray PartContentType;
    QByteArray PartName;

    // Content as a stream, rendered from its start; owned (deleted with the field) when owns.
    // Kept with the form field's content kinds; no caller in this build.
    void SetContentStream(QIODevice *stream, bool owns);
    // Content as lines of text, each rendered with "\r\n" after it.
    // Kept with the form field's content kinds; no caller in this build.
    void SetContentLines(const QByteArrayList &lines);
    void ClearContent();

    QIODevice *ContentStream() const { return m_stream; }
    const QByteArrayList &ContentLines() const { return m_lines; }
    bool HasContent() const { return m_stream != nullptr || m_hasLines; }
    bool OwnsPartContent() const { return m_owns; }
    // A field with content and a file name is sent as a file (filename and Content-Type lines).
    bool IsFile() const { return HasContent() && !PartFileName.isEmpty(); }

private:
    QIODevice *m_stream = nullptr;
    bool m_owns = false;
    QByteArrayList m_lines;
    bool m_hasLines = false;
};

// The fields of one form, in the order they are rendered.
class TFormDataFields
{
public:
    TFormDataField &Add();
    int Count() const { return static_cast<int>(m_items.size()); }
    TFormDataField &Item(int index) { return *m_items.at(static_cast<size_t>(index)); }
    const TFormDataField &Item(int index) const { return *m_items.at(static_cast<size_t>(index)); }
    void Clear() { m_items.clear(); }

private:
    std::vector<std::unique_ptr<TFormDataField>> m_items;
};

class TMultiPartFormDataStream : public TBaseStream
{
public:
    TMultiPartFormDataStream();

    // "--------" and the creation time as mmddyyhhnnsszzz.
    const QByteArray &BoundaryText() const { return m_boundary; }
    // "multipart/form-data; boundary=" + BoundaryText().
    const QByteArray &BodyContentType() const { return m_contentType; }
    TFormDataFields &FieldList() { return m_fields; }

    // The whole body from the start (rewinds first and afterwards).
    QByteArray ReadAll();

protected:
    qint64 DoRead(char *buffer, qint64 offset, qint64 count) override;
    qint64 DoWrite(const char *buffer, qint64 offset, qint64 count) override;
    qint64 DoSeek(qint64 offset, SeekOrigin origin) override;
    void DoSetSize(qint64 size) override;

private:
    QByteArray PartHeader(const TFormDataField &field) const;
    QByteArray ClosingLine() const;
    qint64 CalculatedSize() const;
    void Rewind();

    QIODevice *m_input = nullptr;
    QByteArray m_boundary;
    QByteArray m_contentType;
    int m_item = 0;
    bool m_initialised = false;
    QByteArray m_pending;
    qint64 m_position = 0;
    TFormDataFields m_fields;
};
