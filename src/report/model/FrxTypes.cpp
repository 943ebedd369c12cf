#include "report/model/FrxTypes.h"

namespace qrx::report {

QFont TfrxFont::toQFont() const {
    QFont font(name);
    font.setPointSizeF(pointSize() > 0 ? pointSize() : 10.0);
    font.setBold(style & fsBold);
    font.setItalic(style & fsItalic);
    font.setUnderline(style & fsUnderline);
    font.setStrikeOut(style & fsStrikeOut);
    return font;
}

namespace frxvalue {

std::optional<double> toFloat(const QString& text) {
    QString t = text.trimmed();
    t.replace(u',', u'.');
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

std::optional<int> toInt(const QString& text) {
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok);
    if (ok)
        return int(v);
    if (auto f = toFloat(text))
        return int(*f);
    return std::nullopt;
}

std::optional<bool> toBool(const QString& text) {
    const QString t = text.trimmed();
    if (t.compare(u"True", Qt::CaseInsensitive) == 0 || t == u"1")
        return true;
    if (t.compare(u"False", Qt::CaseInsensitive) == 0 || t == u"0")
        return false;
    return std::nullopt;
}

QColor toColor(const QString& text) {
    const QString t = text.trimmed();
    bool ok = false;
    qlonglong v = t.toLongLong(&ok);
    if (!ok) {
        // Named colours as Delphi writes them.
        static const std::pair<const char*, unsigned> named[] = {
            {"clBlack", 0x000000},  {"clMaroon", 0x000080},  {"clGreen", 0x008000}, {"clOlive", 0x008080},
            {"clNavy", 0x800000},   {"clPurple", 0x800080},  {"clTeal", 0x808000},  {"clGray", 0x808080},
            {"clSilver", 0xC0C0C0}, {"clRed", 0x0000FF},     {"clLime", 0x00FF00},  {"clYellow", 0x00FFFF},
            {"clBlue", 0xFF0000},   {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00},  {"clWhite", 0xFFFFFF}};
        for (const auto& [name, value] : named) {
            if (t.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
        }
        if (t == u"clWindowText" || t == u"clBtnText")
            return Qt::black;
        if (t == u"clWindow")
            return Qt::white;
        return QColor();
    }
    if (v == 0x1FFFFFFF || v == 0x20000000)
        return QColor(); // clNone, clDefault
    if (v < 0) {
        switch (int(v & 0xFF)) {
        case 5:
            return Qt::white; // clWindow
        case 15:
            return QColor(0xF0, 0xF0, 0xF0); // clBtnFace
        case 24:
            return QColor(0xFF, 0xFF, 0xE1); // clInfoBk
        default:
            return Qt::black; // clWindowText and the other text colours
        }
    }
    const unsigned u = unsigned(v);
    return QColor(int(u & 0xFF), int((u >> 8) & 0xFF), int((u >> 16) & 0xFF));
}

int toEnum(const QString& text, std::initializer_list<const char*> names) {
    const QString t = text.trimmed();
    int i = 0;
    for (const char* name : names) {
        if (t.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return i;
        ++i;
    }
    bool ok = false;
    const int n = t.toInt(&ok);
    return ok && n >= 0 && n < int(names.size()) ? n : -1;
}

DuplexMode toDuplex(const QString& text) {
    switch (toEnum(text, {"dmNone", "dmVertical", "dmHorizontal", "dmSimplex"})) {
    case 1:
        return DuplexMode::LongEdge;
    case 2:
        return DuplexMode::ShortEdge;
    case 3:
        return DuplexMode::OneSided;
    default:
        return DuplexMode::None;
    }
}

} // namespace frxvalue
} // namespace qrx::report
