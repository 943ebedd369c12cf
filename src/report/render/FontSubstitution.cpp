#include "report/render/FontSubstitution.h"

#include "report/render/RenderLog.h"

#include <QFont>
#include <QFontDatabase>
#include <fontconfig/fontconfig.h>
#include <memory>
#include <mutex>

namespace qrx::report {
namespace {

enum class Look { Sans, Serif, Kai, Mono };

struct WindowsFamilies {
    Look look;
    bool chinese;
    QStringList names;
};

const std::vector<WindowsFamilies>& windowsFamilies() {
    static const std::vector<WindowsFamilies> families = {
        {Look::Serif,
         true,
         {QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("新宋体"), QStringLiteral("NSimSun"),
          QStringLiteral("华文宋体"), QStringLiteral("STSong"), QStringLiteral("华文中宋"),
          QStringLiteral("STZhongsong"), QStringLiteral("仿宋"), QStringLiteral("FangSong"),
          QStringLiteral("仿宋_GB2312"), QStringLiteral("FangSong_GB2312"), QStringLiteral("华文仿宋"),
          QStringLiteral("STFangsong"), QStringLiteral("隶书"), QStringLiteral("LiSu")}},
        {Look::Kai,
         true,
         {QStringLiteral("楷体"), QStringLiteral("KaiTi"), QStringLiteral("楷体_GB2312"),
          QStringLiteral("KaiTi_GB2312"), QStringLiteral("华文楷体"), QStringLiteral("STKaiti")}},
        {Look::Sans,
         true,
         {QStringLiteral("黑体"), QStringLiteral("SimHei"), QStringLiteral("微软雅黑"),
          QStringLiteral("Microsoft YaHei"), QStringLiteral("Microsoft YaHei UI"), QStringLiteral("等线"),
          QStringLiteral("DengXian"), QStringLiteral("华文细黑"), QStringLiteral("STXihei"), QStringLiteral("幼圆"),
          QStringLiteral("YouYuan")}},
        {Look::Sans,
         false,
         {QStringLiteral("Arial"), QStringLiteral("Tahoma"), QStringLiteral("Verdana"), QStringLiteral("Segoe UI"),
          QStringLiteral("Calibri"), QStringLiteral("Microsoft Sans Serif"), QStringLiteral("MS Sans Serif"),
          QStringLiteral("Arial Narrow"), QStringLiteral("Arial Black")}},
        {Look::Serif,
         false,
         {QStringLiteral("Times New Roman"), QStringLiteral("Georgia"), QStringLiteral("Cambria"),
          QStringLiteral("MS Serif")}},
        {Look::Mono,
         false,
         {QStringLiteral("Courier New"), QStringLiteral("Courier"), QStringLiteral("Consolas"),
          QStringLiteral("Lucida Console")}},
    };
    return families;
}

// Families known to fit each look, best first; only installed ones are used.
QStringList preferredLatin(Look look) {
    switch (look) {
    case Look::Serif:
        return {QStringLiteral("Liberation Serif"), QStringLiteral("Tinos"), QStringLiteral("Nimbus Roman"),
                QStringLiteral("DejaVu Serif")};
    case Look::Mono:
        return {QStringLiteral("Liberation Mono"), QStringLiteral("Cousine"), QStringLiteral("Nimbus Mono PS"),
                QStringLiteral("DejaVu Sans Mono")};
    case Look::Sans:
    case Look::Kai:
        break;
    }
    return {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("Nimbus Sans"),
            QStringLiteral("DejaVu Sans")};
}

QStringList preferredChinese(Look look) {
    const QStringList sans = {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Source Han Sans SC"),
                              QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("WenQuanYi Zen Hei"),
                              QStringLiteral("Droid Sans Fallback")};
    switch (look) {
    case Look::Serif:
        return QStringList{QStringLiteral("Noto Serif CJK SC"), QStringLiteral("Source Han Serif SC"),
                           QStringLiteral("AR PL UMing CN"), QStringLiteral("AR PL SungtiL GB")} +
               sans;
    case Look::Kai:
        return QStringList{QStringLiteral("AR PL UKai CN"), QStringLiteral("AR PL KaitiM GB"),
                           QStringLiteral("Noto Serif CJK SC")} +
               sans;
    case Look::Mono:
        return QStringList{QStringLiteral("Noto Sans Mono CJK SC"), QStringLiteral("WenQuanYi Micro Hei Mono"),
                           QStringLiteral("WenQuanYi Zen Hei Mono")} +
               sans;
    case Look::Sans:
        break;
    }
    return sans;
}

QStringList installedFirst(const QStringList& preferred, const QStringList& installed) {
    QStringList result;
    for (const QString& family : preferred) {
        const QString name = installedFamilyName(family, installed);
        if (!name.isEmpty() && !result.contains(name))
            result << name;
    }
    return result;
}

struct PatternDeleter {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

QString familyOf(const FcPattern* pattern, int index, FcValueBinding* binding = nullptr) {
    FcValue value;
    FcValueBinding b = FcValueBindingWeak;
    if (FcPatternGetWithBinding(pattern, FC_FAMILY, index, &value, &b) != FcResultMatch || value.type != FcTypeString)
        return {};
    if (binding)
        *binding = b;
    return QString::fromUtf8(reinterpret_cast<const char*>(value.u.s));
}

QStringList chineseFor(Look look) {
    const QStringList installed = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
    QStringList result = installedFirst(preferredChinese(look), installed);
    for (const QString& family : installed) {
        // Mono CJK faces give Latin letters full width; they come last unless asked for.
        if (!result.contains(family) && (look == Look::Mono || !family.contains(QLatin1String("Mono"))))
            result << family;
    }
    return result;
}

} // namespace

QString installedFamilyName(const QString& family, const QStringList& installed) {
    const QString withFoundry = family + QLatin1String(" [");
    QString found;
    for (const QString& name : installed) {
        if (name.compare(family, Qt::CaseInsensitive) == 0)
            return name;
        if (found.isEmpty() && name.startsWith(withFoundry, Qt::CaseInsensitive))
            found = name;
    }
    return found;
}

QString metricCompatibleFamily(const QString& windowsFamily) {
    static std::mutex fontconfig; // fontconfig's default configuration is not thread-safe to set up
    const std::lock_guard lock(fontconfig);
    if (!FcInit())
        return {};
    Pattern pattern(FcPatternCreate());
    const QByteArray name = windowsFamily.toUtf8();
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.constData()));
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    // Metric aliases are added with a strong binding right after the name; other fallbacks are weak.
    FcValueBinding binding = FcValueBindingWeak;
    if (familyOf(pattern.get(), 1, &binding).isEmpty() || binding == FcValueBindingWeak)
        return {};
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    const Pattern match(FcFontMatch(nullptr, pattern.get(), &result));
    return match ? familyOf(match.get(), 0) : QString();
}

void installFontSubstitutions() {
    static std::once_flag once;
    std::call_once(once, [] {
        const QStringList installed = QFontDatabase::families();
        for (const WindowsFamilies& group : windowsFamilies()) {
            const QStringList latin =
                group.chinese ? QStringList() : installedFirst(preferredLatin(group.look), installed);
            const QStringList chinese = chineseFor(group.look);
            for (const QString& name : group.names) {
                QStringList substitutes;
                if (!group.chinese) {
                    const QString same = installedFamilyName(metricCompatibleFamily(name), installed);
                    if (!same.isEmpty())
                        substitutes << same;
                }
                for (const QString& family : latin + chinese) {
                    if (!substitutes.contains(family))
                        substitutes << family;
                }
                if (!substitutes.isEmpty())
                    QFont::insertSubstitutions(name, substitutes);
            }
        }
        if (chineseFor(Look::Sans).isEmpty())
            qCWarning(lcReportRender) << "no installed font covers Chinese; Chinese text will not render";
        else
            qCDebug(lcReportRender) << "Chinese font substitutes:" << chineseFor(Look::Sans);
    });
}

} // namespace qrx::report
