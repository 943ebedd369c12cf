#include "core/ReportFunctions.h"

#include "platform/Error.h"
#include "report/expr/NumberFormat.h"
#include "report/expr/ValueRules.h"

#include <cmath>

namespace {

const char16_t* const kNumerals[] = {u"零", u"壹", u"贰", u"叁", u"肆", u"伍", u"陆", u"柒", u"捌", u"玖"};
const char16_t* const kUnits[] = {u"元", u"拾", u"佰", u"仟",   u"万", u"拾", u"佰", u"仟",  u"亿",
                                  u"拾", u"佰", u"仟", u"万亿", u"拾", u"佰", u"仟", u"亿亿"};

// The cents of x fit the signed 64-bit integer of the rounding step.
bool moneyFits(double x) {
    return std::isfinite(x) && std::fabs(x * 100.0) + 1.0 < 9.2233720368547758e18;
}

// The rounded amount as "0.00" text, or "" when it is beyond the rounding step.
QString moneyText(double x) {
    if (!moneyFits(x))
        return QString();
    return qrx::report::FormatFloat(QStringLiteral("0.00"), RoundMoney2(x));
}

QString numeral(QChar digit) {
    return QString::fromUtf16(kNumerals[digit.unicode() - u'0']);
}

} // namespace

const std::vector<ReportFunctionInfo>& ReportFunctionTable() {
    static const std::vector<ReportFunctionInfo> table = {
        {QStringLiteral("AmtToCN"), QStringLiteral("function AmtToCN(dAmt: Double): String;"),
         QStringLiteral("小写金额转大写"), QStringLiteral("小写金额转大写的函数")},
        {QStringLiteral("NumToCN"), QStringLiteral("function NumToCN(sTmp: String): String;"),
         QStringLiteral("数字转大写"), QStringLiteral("数字转大写的函数")},
        {QStringLiteral("AmtToNum"), QStringLiteral("function AmtToNum(iFlag: Integer,dMoney: Double): String;"),
         QStringLiteral("金额转数字"), QStringLiteral("金额转数字的函数")},
        {QStringLiteral("DefineDataSort"),
         QStringLiteral("function DefineDataSort(iFlag: Integer,t_sSort: String): String;"), QStringLiteral("数据排序"),
         QStringLiteral("自定义数据排序的函数")},
    };
    return table;
}

bool IsReportFunction(const QString& name) {
    for (const ReportFunctionInfo& f : ReportFunctionTable()) {
        if (f.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

double RoundMoney2(double x) {
    if (!moneyFits(x))
        return x;
    const double biased = x > 0 ? x * 100.0 + 0.500000001 : x * 100.0 - 0.500000001;
    const qint64 t = qint64(biased); // truncates toward zero
    return double(t) / 100.0;
}

QString AmtToCN(double dAmt) {
    const QString s = moneyText(dAmt);
    if (s.isEmpty() || s.size() > 30)
        return QString();

    enum class State { Start, AfterMinus, IntZero, Int, AfterPoint, Decimals };
    State state = State::Start;
    bool negative = false;
    QString integer;
    QString decimals;
    for (const QChar c : s) {
        const bool digit = c >= u'0' && c <= u'9';
        switch (state) {
        case State::Start:
        case State::AfterMinus:
            if (c == u'-' && state == State::Start) {
                negative = true;
                state = State::AfterMinus;
            } else if (digit) {
                integer += c;
                state = c == u'0' ? State::IntZero : State::Int;
            } else {
                return QString();
            }
            break;
        case State::IntZero:
        case State::Int:
            if (c == u'.')
                state = State::AfterPoint;
            else if (digit && state == State::Int)
                integer += c;
            else
                return QString();
            break;
        case State::AfterPoint:
        case State::Decimals:
            if (!digit)
                return QString();
            decimals += c;
            state = State::Decimals;
            break;
        }
    }
    if (state == State::Start || state == State::AfterMinus || state == State::AfterPoint || integer.isEmpty())
        return QString();
    if (integer.size() > 17) // more has no unit (and cannot come out of the rounding step)
        return QString();

    const QChar jiao = decimals.size() >= 1 ? decimals.at(0) : QChar(u'0');
    const QChar fen = decimals.size() >= 2 ? decimals.at(1) : QChar(u'0');
    const bool decimalsZero = jiao == u'0' && fen == u'0';
    const bool integerZero = integer == QLatin1String("0");
    const bool wholeZero = integerZero && decimalsZero;

    QString out;
    if (negative)
        out += QStringLiteral("负");
    const int n = int(integer.size());
    bool pendingZero = false;
    for (int idx = 0; idx < n; ++idx) {
        const int p = n - idx; // position: n for the leftmost digit, 1 for the units
        const QChar d = integer.at(idx);
        const bool boundary = p == 1 || p == 5 || p == 9 || p == 13 || p == 17;
        if (d != u'0') {
            if (pendingZero)
                out += QStringLiteral("零");
            out += numeral(d) + QString::fromUtf16(kUnits[p - 1]);
            pendingZero = false;
        } else if (!boundary) {
            pendingZero = true;
        } else {
            if (wholeZero)
                out += QStringLiteral("零");
            pendingZero = false; // a run of zeros does not carry a "零" across a group boundary
            if (n == 1 && !decimalsZero)
                continue;
            if (p == 1) {
                out += QStringLiteral("元");
            } else {
                bool higherDigit = false;
                for (int q = p + 1; q <= p + 3 && q <= n; ++q)
                    higherDigit = higherDigit || integer.at(n - q) != u'0';
                if (higherDigit)
                    out += QString::fromUtf16(kUnits[p - 1]);
            }
        }
    }
    if (decimalsZero) {
        out += QStringLiteral("整");
    } else {
        if (jiao != u'0')
            out += numeral(jiao) + QStringLiteral("角");
        else if (!integerZero)
            out += QStringLiteral("零");
        if (fen != u'0')
            out += numeral(fen) + QStringLiteral("分");
    }
    return out;
}

QString NumToCN(const QString& sTmp) {
    if (sTmp.size() == 1 && sTmp.at(0) >= u'0' && sTmp.at(0) <= u'9')
        return numeral(sTmp.at(0));
    if (sTmp == QLatin1String("-"))
        return QStringLiteral("负");
    return QStringLiteral("零");
}

QString AmtToNum(int iFlag, double dMoney) {
    const QString s = moneyText(dMoney);
    const int L = int(s.size());
    auto charAt = [&](int k) { return k >= 1 && k <= L ? QString(s.at(k - 1)) : QString(); }; // 1-based
    if (iFlag == 0)
        return charAt(L);
    if (iFlag == 1)
        return charAt(L - 1);
    if (iFlag == 2)
        return charAt(L - 3);
    if (iFlag >= 3 && iFlag <= 8)
        return L > iFlag + 1 ? charAt(L - (iFlag + 1)) : QString();
    if (iFlag == 9)
        return L > 10 ? s.left(L - 10) : QString();
    return QString();
}

void DefineDataSort(qint64 iFlag, const QString& t_sSort, const MemTableResolver& tables) {
    if (iFlag < 0 || iFlag > 4 || !tables)
        return;
    if (qrx::MemTable* table = tables(QStringLiteral("FDM_Print%1").arg(iFlag + 1)))
        table->setIndexFieldNames(t_sSort);
}

QVariant ReportUserFunction(const QString& methodName, const QVariantList& params, const MemTableResolver& tables) {
    const QString name = methodName.toUpper();
    auto param = [&](qsizetype i) -> const QVariant& {
        if (i >= params.size())
            throw qrx::Error(QStringLiteral("Not enough actual parameters for %1").arg(methodName));
        return params.at(i);
    };
    using namespace qrx::report;
    if (name == QLatin1String("AMTTOCN"))
        return AmtToCN(toDouble(param(0)));
    if (name == QLatin1String("NUMTOCN"))
        return NumToCN(toText(param(0)));
    if (name == QLatin1String("AMTTONUM")) {
        const qint64 flag = toInteger(param(0));
        const double money = toDouble(param(1));
        // Flags beyond the 32-bit range select nothing, like any other unknown flag.
        return AmtToNum(flag < INT32_MIN || flag > INT32_MAX ? -1 : int(flag), money);
    }
    if (name == QLatin1String("DEFINEDATASORT")) {
        const qint64 flag = toInteger(param(0));
        DefineDataSort(flag, toText(param(1)), tables);
        return QVariant();
    }
    return QVariant();
}
