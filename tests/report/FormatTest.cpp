#include "platform/Error.h"
#include "report/expr/DateFormat.h"
#include "report/expr/Expression.h"
#include "report/expr/NumberFormat.h"
#include "report/expr/ValueRules.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qrx::report;

namespace {

struct FloatCase {
    const char* mask;
    double value;
    const char* expected;
};

TEST(FormatFloatTest, MasksSectionsAndRounding) {
    const std::vector<FloatCase> cases = {
        {"#,##0.00", 1234567.891, "1,234,567.89"},
        {"0.00", 2.675, "2.68"}, // half away from zero on the decimal form
        {"0.00", 0.125, "0.13"},
        {"0", 2.5, "3"},
        {"0", -2.5, "-3"},
        {"0.00", -0.001, "0.00"}, // no "-" on a zero result
        {"0.00", 1e20, "100000000000000000000.00"},
        {"#.##", 0.5, ".5"},
        {"0.###", 1.5, "1.5"},
        {"0.###", 2, "2"},
        {"##0.0", 12.34, "12.3"},
        {",0.00##", 1234.5, "1,234.50"},
        {",0.00##", 1.23456, "1.2346"},
        {"#,##0", 0, "0"},
        {"#", 0, ""},
        {"#,##0.00;(#,##0.00)", -1234.5, "(1,234.50)"},
        {"0.00;-0.00;'zero'", 0, "zero"},
        {"0.00;;\"none\"", 0, "none"},
        {"0.0;", -1.25, "-1.3"},
        {"000-000", 123456, "123-456"},
        {"#000", 7, "007"},
        {"#000", 12345, "12345"},
        {"0.00E+00", 1234.5, "1.23E+03"},
        {"0.0E-0", 0.00012, "1.2E-4"},
        {"0.00E+00", 9.999, "1.00E+01"},
        {"'¥'#,##0.00", 5, "¥5.00"},
        {"\"No. \"0", 12, "No. 12"},
        {"", 0.1, "0.1"},
        {"0.00", 99.995, "100.00"},
    };
    for (const FloatCase& c : cases) {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(FormatFloat(QString::fromUtf8(c.mask), c.value), QString::fromUtf8(c.expected)) << c.value;
    }
    EXPECT_EQ(FormatFloat(QStringLiteral("#,##0.00"), 1234.5, {QStringLiteral(","), QStringLiteral(".")}),
              QStringLiteral("1.234,50"));
}

struct FormatCase {
    const char* format;
    QVariantList args;
    const char* expected;
};

TEST(FormatTextTest, Specifiers) {
    const std::vector<FormatCase> cases = {
        {"%d", {42}, "42"},
        {"%5d|%-5d|", {42, 42}, "   42|42   |"},
        {"%.4d", {-42}, "-0042"},
        {"%x", {255}, "FF"},
        {"%.4x", {-1}, "FFFFFFFF"},
        {"%u", {7}, "7"},
        {"%.2f", {2.675}, "2.68"},
        {"%f", {1}, "1.00"},
        {"%2.2f", {-0.004}, "0.00"},
        {"%n", {1234567.5}, "1,234,567.50"},
        {"%2.2n", {1234.5}, "1,234.50"},
        {"%.0n", {999.5}, "1,000"},
        {"%m", {-5}, "¥-5.00"},
        {"%m", {1234.5}, "¥1,234.50"},
        {"%e", {1234.5}, "1.23450000000000E+003"},
        {"%.3e", {-0.000123}, "-1.23E-004"},
        {"%g", {0.5}, "0.5"},
        {"%g", {1e20}, "1E20"},
        {"%s and %s", {QStringLiteral("a"), QStringLiteral("b")}, "a and b"},
        {"%1:s %0:s %s", {QStringLiteral("a"), QStringLiteral("b")}, "b a b"},
        {"%.3s", {QStringLiteral("abcdef")}, "abc"},
        {"%s", {2.5}, "2.5"},
        {"%*d", {4, 7}, "   7"},
        {"100%%", {}, "100%"},
        {"[%8.3f]", {3.14159}, "[   3.142]"},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.format);
        try {
            EXPECT_EQ(FormatText(QString::fromUtf8(c.format), c.args), QString::fromUtf8(c.expected));
        } catch (const qrx::Error& e) {
            ADD_FAILURE() << e.message().toStdString();
        }
    }
    const std::vector<FormatCase> bad = {
        {"%d", {1.5}, ""},
        {"%d", {QStringLiteral("1")}, ""},
        {"%f", {QStringLiteral("x")}, ""},
        {"%d", {}, ""},
        {"%s %s", {1}, ""},
        {"%q", {1}, ""},
        {"abc %", {1}, ""},
    };
    for (const FormatCase& c : bad) {
        SCOPED_TRACE(c.format);
        EXPECT_THROW(FormatText(QString::fromUtf8(c.format), c.args), qrx::Error);
    }
}

struct DateCase {
    const char* pattern;
    const char* expected;
};

TEST(FormatDateTimeTest, Patterns) {
    const QDateTime t(QDate(2024, 3, 5), QTime(14, 7, 9, 45)); // a Tuesday
    const std::vector<DateCase> cases = {
        {"yyyy-mm-dd hh:nn:ss", "2024-03-05 14:07:09"},
        {"yyyy-mm-dd hh:mm:ss", "2024-03-05 14:07:09"}, // mm right after an hour means minutes
        {"YYYY-MM-DD", "2024-03-05"},
        {"d/m/yy", "5-3-24"}, // "/" is the pinned date separator
        {"yyyymmdd", "20240305"},
        {"dddd ddd", "星期二 周二"},
        {"mmmm mmm", "三月 3月"},
        {"dd mmmm yyyy", "05 三月 2024"},
        {"hh:nn:ss.zzz", "14:07:09.045"},
        {"h:nn am/pm", "2:07 pm"},
        {"h:nn AM/PM", "2:07 PM"},
        {"hh a/p", "02 p"},
        {"h ampm", "2 下午"},
        {"'Date:' yyyy", "Date: 2024"},
        {"\"at\" hh", "at 14"},
        {"c", "2024-03-05 14:07:09"},
        {"ddddd", "2024-03-05"},
        {"tt", "14:07:09"},
        {"t", "14:07"},
    };
    for (const DateCase& c : cases) {
        SCOPED_TRACE(c.pattern);
        EXPECT_EQ(FormatDateTime(QString::fromUtf8(c.pattern), t), QString::fromUtf8(c.expected));
    }
    EXPECT_EQ(FormatDateTime(QStringLiteral("c"), QDateTime(QDate(2024, 3, 5), QTime(0, 0))),
              QStringLiteral("2024-03-05"));
    EXPECT_EQ(FormatDateTime(QStringLiteral("h am/pm"), QDateTime(QDate(2024, 3, 5), QTime(0, 30))),
              QStringLiteral("12 am"));
}

TEST(ValueTextTest, PlainTextOfValues) {
    const std::vector<std::pair<QVariant, const char*>> cases = {
        {QVariant(0.1 + 0.2), "0.3"},
        {QVariant(1e20), "1E20"},
        {QVariant(1e15), "1E15"},
        {QVariant(123456789012345.0), "123456789012345"},
        {QVariant(1.5e-7), "1.5E-7"},
        {QVariant(0.0001), "0.0001"},
        {QVariant(0.00001), "1E-5"},
        {QVariant(-2.5), "-2.5"},
        {QVariant(100.0), "100"},
        {QVariant(1.0 / 3), "0.333333333333333"},
        {QVariant(2.0 / 3), "0.666666666666667"},
        {QVariant(qint64(-7)), "-7"},
        {QVariant(true), "True"},
        {QVariant(), ""},
        {QVariant(QDate(2024, 3, 5)), "2024-03-05"},
        {QVariant(QTime(9, 5, 0)), "09:05:00"},
        {QVariant(QDateTime(QDate(2024, 3, 5), QTime(0, 0))), "2024-03-05"},
        {QVariant(QDateTime(QDate(2024, 3, 5), QTime(9, 5, 1))), "2024-03-05 09:05:01"},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(ValueToText(value), QString::fromUtf8(expected)) << value.toString().toStdString();
}

TEST(DisplayFormatTest, FormatsByKind) {
    using K = DisplayFormat::Kind;
    auto fmt = [](K kind, const char* str, const char* decimal = "", bool hideZeros = false) {
        DisplayFormat f;
        f.kind = kind;
        f.formatStr = QString::fromUtf8(str);
        f.decimalSeparator = QString::fromUtf8(decimal);
        f.hideZeros = hideZeros;
        return f;
    };
    struct Case {
        DisplayFormat format;
        QVariant value;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {fmt(K::fkNumeric, "%2.2n"), 1234.5, "1,234.50"},
        {fmt(K::fkNumeric, ",0.00##", ","), 1234.5, "1.234,50"},
        {fmt(K::fkNumeric, "%2.2f", ","), 3.14159, "3,14"},
        {fmt(K::fkNumeric, "%2.2f"), qint64(3), "3.00"},
        {fmt(K::fkNumeric, "%d"), 2.5, "2"}, // to an integer by the variant rules (half to even)
        {fmt(K::fkNumeric, "%d"), 3.5, "4"},
        {fmt(K::fkNumeric, "##0.0"), QStringLiteral("12.34"), "12.3"},
        {fmt(K::fkNumeric, "%2.2f"), QStringLiteral("abc"), "abc"},
        {fmt(K::fkNumeric, ""), 2.5, "2.5"},
        {fmt(K::fkNumeric, "%2.2f", "", true), 0.0, ""},
        {fmt(K::fkText, "", "", true), qint64(0), ""},
        {fmt(K::fkText, "", "", true), qint64(5), "5"},
        {fmt(K::fkText, "", "", true), QStringLiteral("0"), "0"},
        {fmt(K::fkNumeric, "%2.2f"), QVariant(), ""},
        {fmt(K::fkDateTime, "yyyy-mm-dd"), QDateTime(QDate(2024, 3, 5), QTime(8, 0)), "2024-03-05"},
        {fmt(K::fkDateTime, "dd mmmm yyyy"), 45356.5, "05 三月 2024"},
        {fmt(K::fkDateTime, "yyyy-mm-dd"), QStringLiteral("2024-03-05 10:00:00"), "2024-03-05"},
        {fmt(K::fkDateTime, "yyyy-mm-dd"), QStringLiteral("soon"), "soon"},
        {fmt(K::fkBoolean, "No,Yes"), true, "Yes"},
        {fmt(K::fkBoolean, "否,是"), false, "否"},
        {fmt(K::fkBoolean, "No,Yes"), qint64(1), "Yes"},
        {fmt(K::fkText, ""), 2.50, "2.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format.formatStr.toStdString() + " / " + c.value.toString().toStdString());
        EXPECT_EQ(FormatDisplayValue(c.value, c.format), QString::fromUtf8(c.expected));
    }
}

} // namespace
