// AES-256 CFB-8 stream cipher of data files and the older 3DES container, over OpenSSL.
#include "Globals/codfile/DataCipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <climits>
#include <cstring>
#include <memory>

namespace {

// Four separate characters, not a string literal, so there is no closing zero and sizeof is 4.
// With the 8-byte IV the header is 12 bytes, and both container functions compute their offsets
// from these sizes.
constexpr char TripleDesMagic[4] = {'Q', 'Z', '3', 'D'};
constexpr int TripleDesIvSize = 8;
constexpr int TripleDesBlock = 8;

// Key bytes live only here and are burned when the holder goes.
template<std::size_t N>
struct KeyBytes
{
    // The zero fill is part of the key format: cfb8Context copies a short key text over it and
    // leaves the rest as padding.
    std::array<unsigned char, N> bytes{};
    ~KeyBytes() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
    unsigned char *data() { return bytes.data(); }
};

struct CtxFree
{
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

CipherCtx newContext()
{
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        throw ECipherError("Не удаётся подготовить шифрование.");
    return ctx;
}

// Runs the cipher over the input in chunks that fit its int lengths; appends to out.
void update(EVP_CIPHER_CTX *ctx, const QByteArray &in, qsizetype from, QByteArray &out)
{
    // A start other than 0 lets OpenTripleDesContainer pass over the header without copying the
    // container.
    qsizetype pos = from;
    while (pos < in.size()) {
        // The context carries its chaining state from one call to the next, so the split into
        // chunks does not show in the result.
        const int chunk = static_cast<int>(std::min<qsizetype>(in.size() - pos, INT_MAX / 2));
        const qsizetype at = out.size();
        // A block cipher may write up to one block more than this chunk when it holds bytes from
        // an earlier one, so room is made first and cut back to what was written. Enciphering 10
        // bytes with 3DES writes 8 here and keeps 2 for the final call.
        out.resize(at + chunk + TripleDesBlock);
        int written = 0;
        if (EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char *>(out.data() + at), &written,
                             reinterpret_cast<const unsigned char *>(in.constData() + pos), chunk)
            != 1)
            throw ECipherError("Не удаётся выполнить шифрование.");
        out.resize(at + written);
        pos += chunk;
    }
}

// A CFB-8 context set up with the key text (empty: the default key) and the fixed IV.
CipherCtx cfb8Context(const QByteArray &keyText, bool encipher)
{
    // The default text is wrapped, not copied; fromRawData is given 32 so that the closing zero of
    // the literal stays out.
    const QByteArray &text = keyText.isEmpty() ? QByteArray::fromRawData(DefaultDataKey, 32) : keyText;
    KeyBytes<32> key;
    // A 20-byte text fills the first 20 bytes and leaves 12 zeros; from a 40-byte text the last 8
    // bytes have no effect.
    std::memcpy(key.data(), text.constData(), std::min<qsizetype>(text.size(), 32));
    CipherCtx ctx = newContext();
    // OpenSSL expands the key into the context here, so the local key bytes can be wiped when the
    // function returns.
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cfb8(), nullptr, key.data(),
                          reinterpret_cast<const unsigned char *>(DataCipherIV), encipher ? 1 : 0)
        != 1)
        throw ECipherError("Не удаётся подготовить шифрование.");
    return ctx;
}

QByteArray cfb8(const QByteArray &data, const QByteArray &keyText, bool encipher)
{
    CipherCtx ctx = cfb8Context(keyText, encipher);
    QByteArray out;
    out.reserve(data.size() + TripleDesBlock);
    update(ctx.get(), data, 0, out);
    int tail = 0;
    unsigned char rest[32];
    // CFB-8 has no padding and holds nothing back, so a tail other than 0 counts as an error. A
    // wrong key does not fail here: it gives other bytes of the same length, and the trouble shows
    // only when the content is parsed.
    if (EVP_CipherFinal_ex(ctx.get(), rest, &tail) != 1 || tail != 0)
        throw ECipherError("Не удаётся выполнить шифрование.");
    return out;
}

// An empty key text gets no default here, unlike in cfb8Context: it is hashed like any other.
void tripleDesKey(const QByteArray &keyText, KeyBytes<24> &key)
{
    KeyBytes<SHA256_DIGEST_LENGTH> digest;
    SHA256(reinterpret_cast<const unsigned char *>(keyText.constData()), static_cast<size_t>(keyText.size()),
           digest.data());
    std::memcpy(key.data(), digest.data(), 24);
}

} // namespace

QByteArray EncipherData(const QByteArray &data, const QByteArray &keyText)
{
    return data.isEmpty() ? QByteArray() : cfb8(data, keyText, true);
}

QByteArray DecipherData(const QByteArray &data, const QByteArray &keyText)
{
    return data.isEmpty() ? QByteArray() : cfb8(data, keyText, false);
}

void EncryptDataStream(QByteArray &stream, const QByteArray &keyText)
{
    // The stream is assigned only after cfb8 has returned, so a cipher error leaves the old
    // content in place.
    if (!stream.isEmpty())
        stream = cfb8(stream, keyText, true);
}

void DecryptDataStream(QByteArray &stream, const QByteArray &keyText)
{
    if (!stream.isEmpty())
        stream = cfb8(stream, keyText, false);
}

QByteArray SealTripleDesContainer(const QByteArray &data, const QByteArray &keyText)
{
    KeyBytes<24> key;
    tripleDesKey(keyText, key);
    unsigned char iv[TripleDesIvSize];
    // A fresh IV makes two containers of the same data and key differ. It is stored in the clear
    // after the magic because opening needs it.
    if (RAND_bytes(iv, TripleDesIvSize) != 1)
        throw ECipherError("Не удаётся подготовить шифрование.");
    CipherCtx ctx = newContext();
    if (EVP_EncryptInit_ex(ctx.get(), EVP_des_ede3_cbc(), nullptr, key.data(), iv) != 1)
        throw ECipherError("Не удаётся подготовить шифрование.");
    QByteArray out;
    // Padding adds 1 to 8 bytes: 10 bytes of data become 16 and a container of 28, while 16 bytes
    // become 24 and a container of 36.
    out.reserve(sizeof TripleDesMagic + TripleDesIvSize + data.size() + TripleDesBlock);
    out.append(TripleDesMagic, sizeof TripleDesMagic);
    out.append(reinterpret_cast<const char *>(iv), TripleDesIvSize);
    update(ctx.get(), data, 0, out);
    unsigned char last[TripleDesBlock];
    int tail = 0;
    // Writes the last padded block. It must follow update, which keeps back the bytes that do not
    // fill a block.
    if (EVP_EncryptFinal_ex(ctx.get(), last, &tail) != 1)
        throw ECipherError("Не удаётся выполнить шифрование.");
    out.append(reinterpret_cast<const char *>(last), tail);
    return out;
}

QByteArray OpenTripleDesContainer(const QByteArray &container, const QByteArray &keyText)
{
    const qsizetype head = sizeof TripleDesMagic + TripleDesIvSize;
    // The smallest container is 20 bytes, since padding turns even empty data into one block.
    // Checking the size first also ensures that the IV read below lies inside the container.
    if (container.size() < head + TripleDesBlock || !container.startsWith(QByteArray::fromRawData(TripleDesMagic, 4))
        || (container.size() - head) % TripleDesBlock != 0)
        throw ECipherError("Данные не являются контейнером 3DES.");
    KeyBytes<24> key;
    tripleDesKey(keyText, key);
    CipherCtx ctx = newContext();
    if (EVP_DecryptInit_ex(ctx.get(), EVP_des_ede3_cbc(), nullptr, key.data(),
                           reinterpret_cast<const unsigned char *>(container.constData() + sizeof TripleDesMagic))
        != 1)
        throw ECipherError("Не удаётся подготовить шифрование.");
    QByteArray out;
    // Enough for the largest size update asks for, the data without its 12-byte header plus 8
    // spare bytes, so the plain bytes are not moved to another buffer on the way.
    out.reserve(container.size());
    update(ctx.get(), container, head, out);
    unsigned char last[TripleDesBlock];
    int tail = 0;
    // Deciphering holds the last block back until its padding has been checked. By then out may
    // hold deciphered bytes, so they are wiped before the error is raised.
    if (EVP_DecryptFinal_ex(ctx.get(), last, &tail) != 1) {
        OPENSSL_cleanse(out.data(), static_cast<size_t>(out.size()));
        throw ECipherError("Не удаётся расшифровать контейнер 3DES (неверный ключ или повреждённые данные).");
    }
    out.append(reinterpret_cast<const char *>(last), tail);
    OPENSSL_cleanse(last, sizeof last);
    return out;
}

// Defined here so that the header needs no OpenSSL types.
struct TDataStreamCipher::Context
{
    CipherCtx ctx;
};

// The context is set up once and lives as long as the object, carrying the cipher state between
// portions. Portions must therefore come in stream order, and each new stream needs its own
// object.
TDataStreamCipher::TDataStreamCipher(const QByteArray &keyText, Direction direction)
    : m_context(std::make_unique<Context>(Context{cfb8Context(keyText, direction == Encipher)}))
{
}

TDataStreamCipher::~TDataStreamCipher() = default;

// The input is wrapped without a copy, so data must not point into out, which is emptied and
// resized while the input is read.
void TDataStreamCipher::Update(const char *data, qint64 size, QByteArray &out)
{
    // update appends, so the previous portion has to go first.
    out.resize(0);
    // CFB-8 gives exactly one byte out for each byte in: a portion never leaves a remainder.
    update(m_context->ctx.get(), QByteArray::fromRawData(data, static_cast<qsizetype>(size)), 0, out);
}
