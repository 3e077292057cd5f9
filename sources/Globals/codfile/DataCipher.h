// The stream cipher of data files and update packages (AES-256 in CFB-8), and the older
// 3DES container that the fallback readers of k.cod and i.cod still accept.
#pragma once
#include <QByteArray>
#include <memory>
#include <stdexcept>

// A cipher could not be set up or a container could not be opened (wrong key, damaged data).
class ECipherError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Key texts are 8-bit: their bytes are the key (never decoded from hexadecimal).
inline constexpr char DefaultDataKey[] = "9F4E7A0B52C8D1E6F37B04A9C5E2D81B";
inline constexpr char DataCipherIV[] = "5193728461937285";

// AES-256 CFB-8 over the whole data, IV DataCipherIV; key = the first 32 bytes of the key text,
// padded with zero bytes when shorter; an empty key text means DefaultDataKey. The result has
// the input's length; the same key always gives the same ciphertext.
QByteArray EncipherData(const QByteArray &data, const QByteArray &keyText = {});
QByteArray DecipherData(const QByteArray &data, const QByteArray &keyText = {});

// The same, replacing the stream's content; an empty stream is left alone.
// Kept as the in-place form of the cipher; no caller in this build.
void EncryptDataStream(QByteArray &stream, const QByteArray &keyText = {});
void DecryptDataStream(QByteArray &stream, const QByteArray &keyText = {});

// The same cipher over data that comes in portions (a download, a file read piece by piece):
// the portions one after another give exactly what EncipherData/DecipherData give for them
// joined, and no more than one portion is ever held.
class TDataStreamCipher
{
public:
    enum Direction { Encipher, Decipher };
    TDataStreamCipher(const QByteArray &keyText, Direction direction);
    ~TDataStreamCipher();
    TDataStreamCipher(const TDataStreamCipher &) = delete;
    TDataStreamCipher &operator=(const TDataStreamCipher &) = delete;
    // out is replaced by the portion run through the cipher (the same length).
    void Update(const char *data, qint64 size, QByteArray &out);

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

// The older container: "QZ3D", an 8-byte random IV, then DES-EDE3-CBC with PKCS#7 padding;
// key = the first 24 bytes of SHA-256 of the key text.
QByteArray SealTripleDesContainer(const QByteArray &data, const QByteArray &keyText);
// Raises ECipherError for a missing magic, a damaged length or padding (mostly a wrong key).
QByteArray OpenTripleDesContainer(const QByteArray &container, const QByteArray &keyText);
