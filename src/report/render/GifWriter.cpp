#include "report/render/GifWriter.h"

#include <QHash>
#include <QIODevice>
#include <array>
#include <vector>

namespace qrx::report {
namespace {

constexpr int MaxColours = 256;

struct Palette {
    std::vector<QRgb> colours;
    QHash<QRgb, quint8> index;
};

int distance(QRgb a, QRgb b) {
    const int dr = qRed(a) - qRed(b);
    const int dg = qGreen(a) - qGreen(b);
    const int db = qBlue(a) - qBlue(b);
    return dr * dr + dg * dg + db * db;
}

// The exact colours when there are few enough, else a fixed cube with a grey ramp for anti-aliased text.
Palette paletteOf(const QImage& image) {
    Palette palette;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = line[x] | 0xff000000u;
            if (palette.index.contains(c))
                continue;
            if (static_cast<int>(palette.colours.size()) == MaxColours) {
                palette.colours.clear();
                palette.index.clear();
                for (int r = 0; r < 6; ++r)
                    for (int g = 0; g < 6; ++g)
                        for (int b = 0; b < 6; ++b)
                            palette.colours.push_back(qRgb(r * 51, g * 51, b * 51));
                for (int i = 0; palette.colours.size() < MaxColours; ++i) {
                    const int v = 6 + i * 6; // greys between the cube's steps
                    palette.colours.push_back(qRgb(v, v, v));
                }
                return palette;
            }
            palette.index.insert(c, static_cast<quint8>(palette.colours.size()));
            palette.colours.push_back(c);
        }
    }
    return palette;
}

quint8 indexOf(Palette& palette, QRgb colour) {
    colour |= 0xff000000u;
    const auto it = palette.index.constFind(colour);
    if (it != palette.index.cend())
        return *it;
    int best = 0;
    int bestDistance = distance(colour, palette.colours[0]);
    for (int i = 1; i < static_cast<int>(palette.colours.size()) && bestDistance > 0; ++i) {
        const int d = distance(colour, palette.colours[i]);
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    palette.index.insert(colour, static_cast<quint8>(best));
    return static_cast<quint8>(best);
}

// LZW codes packed least significant bit first into sub-blocks of at most 255 bytes.
class CodeWriter {
public:
    explicit CodeWriter(QByteArray& out) : m_out(out) {}
    void write(int code, int size) {
        m_bits |= static_cast<quint32>(code) << m_count;
        m_count += size;
        while (m_count >= 8) {
            pushByte(static_cast<char>(m_bits & 0xff));
            m_bits >>= 8;
            m_count -= 8;
        }
    }
    void finish() {
        if (m_count > 0)
            pushByte(static_cast<char>(m_bits & 0xff));
        flushBlock();
        m_out.append('\0');
    }

private:
    void pushByte(char byte) {
        m_block.append(byte);
        if (m_block.size() == 255)
            flushBlock();
    }
    void flushBlock() {
        if (m_block.isEmpty())
            return;
        m_out.append(static_cast<char>(m_block.size()));
        m_out.append(m_block);
        m_block.clear();
    }
    QByteArray& m_out;
    QByteArray m_block;
    quint32 m_bits = 0;
    int m_count = 0;
};

void appendWord(QByteArray& out, int value) {
    out.append(static_cast<char>(value & 0xff));
    out.append(static_cast<char>((value >> 8) & 0xff));
}

void encodeLzw(const std::vector<quint8>& pixels, QByteArray& out) {
    constexpr int minCodeSize = 8;
    constexpr int clearCode = 1 << minCodeSize;
    constexpr int endCode = clearCode + 1;
    constexpr int maxCode = 4095;
    out.append(static_cast<char>(minCodeSize));
    CodeWriter writer(out);
    // next[code * 256 + byte]: the code for "code followed by byte", 0 when not yet in the table.
    std::vector<quint16> next(static_cast<size_t>(maxCode + 1) * 256, 0);
    int codeSize = minCodeSize + 1;
    int lastCode = endCode;
    writer.write(clearCode, codeSize);
    int current = -1;
    for (const quint8 pixel : pixels) {
        if (current < 0) {
            current = pixel;
            continue;
        }
        const size_t slot = static_cast<size_t>(current) * 256 + pixel;
        if (next[slot] != 0) {
            current = next[slot];
            continue;
        }
        writer.write(current, codeSize);
        next[slot] = static_cast<quint16>(++lastCode);
        if (lastCode >= (1 << codeSize))
            ++codeSize;
        if (lastCode == maxCode) {
            writer.write(clearCode, codeSize);
            std::fill(next.begin(), next.end(), 0);
            codeSize = minCodeSize + 1;
            lastCode = endCode;
        }
        current = pixel;
    }
    if (current >= 0)
        writer.write(current, codeSize);
    writer.write(endCode, codeSize);
    writer.finish();
}

} // namespace

bool writeGif(const QImage& source, QIODevice& device) {
    if (source.isNull() || source.width() > 0xffff || source.height() > 0xffff)
        return false;
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    Palette palette = paletteOf(image);
    std::vector<quint8> pixels;
    pixels.reserve(static_cast<size_t>(image.width()) * image.height());
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            pixels.push_back(indexOf(palette, line[x]));
    }

    QByteArray out("GIF89a");
    appendWord(out, image.width());
    appendWord(out, image.height());
    out.append(static_cast<char>(0xf7)); // global colour table of 256 entries, 8 bits per primary
    out.append('\0');                    // background colour index
    out.append('\0');                    // square pixels
    for (int i = 0; i < MaxColours; ++i) {
        const QRgb c = i < static_cast<int>(palette.colours.size()) ? palette.colours[i] : qRgb(0, 0, 0);
        out.append(static_cast<char>(qRed(c)));
        out.append(static_cast<char>(qGreen(c)));
        out.append(static_cast<char>(qBlue(c)));
    }
    out.append(',');
    appendWord(out, 0);
    appendWord(out, 0);
    appendWord(out, image.width());
    appendWord(out, image.height());
    out.append('\0'); // no local colour table, not interlaced
    encodeLzw(pixels, out);
    out.append(';');
    return device.write(out) == out.size();
}

} // namespace qrx::report
