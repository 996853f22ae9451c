/*
 * Converts between QString and the one-byte-per-character text the device keeps; both directions
 * and the field functions go through the same codec, so they cannot disagree.
 */
#include "widgets/device_text.h"

#include <QTextCodec>
#include <cstring>

namespace {
QTextCodec* cp1251()
{
    // Looked up once; without it (a Qt built without codecs) Latin-1 stands in.
    static QTextCodec* codec = QTextCodec::codecForName("Windows-1251");
    return codec;
}
} // namespace

QByteArray encode_device_text(const QString& text)
{
    if (QTextCodec* c = cp1251())
        return c->fromUnicode(text);
    return text.toLatin1();
}

QString decode_device_text(const char* bytes, int length)
{
    if (!bytes || length <= 0)
        return QString();
    if (QTextCodec* c = cp1251())
        return c->toUnicode(bytes, length);
    return QString::fromLatin1(bytes, length);
}

QString decode_device_text(const QByteArray& bytes)
{
    return decode_device_text(bytes.constData(), bytes.size());
}

// A typed "?" still passes, since it comes back equal. Zero is tested apart because a field read
// would stop at it.
bool device_text_holds(const QString& text)
{
    // The codec writes "?" for what it cannot hold; the round trip shows it.
    return !text.contains(QChar(0)) && decode_device_text(encode_device_text(text)) == text;
}

QString read_text_field(const uint8_t* at, int size)
{
    if (!at || size <= 0)
        return QString();
    const char* s = reinterpret_cast<const char*>(at);
    // qstrnlen stops at size, so a full field with no zero byte is read whole.
    return decode_device_text(s, int(qstrnlen(s, uint(size))));
}

void write_text_field(uint8_t* at, int size, const QString& text)
{
    if (!at || size <= 0)
        return;
    const QByteArray bytes = encode_device_text(text);
    const int n = qMin(bytes.size(), size);
    std::memset(at, 0, size_t(size));
    // Text that fills the field leaves no terminating zero.
    std::memcpy(at, bytes.constData(), size_t(n));
}
