#include "report/model/ScriptMainBlock.h"

#include <QStringList>

namespace qrx::report {

namespace {

// The script without its comments and with each string literal as one space, so that neither hides nor fakes code.
QString codeOnly(const QString& script, bool cpp) {
    QString out;
    out.reserve(script.size());
    const qsizetype n = script.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = script.at(i);
        const QChar next = i + 1 < n ? script.at(i + 1) : QChar();
        if (c == u'/' && next == u'/') {
            while (i < n && script.at(i) != u'\n')
                ++i;
        } else if (cpp && c == u'/' && next == u'*') {
            const qsizetype end = script.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else if (!cpp && c == u'{') {
            const qsizetype end = script.indexOf(u'}', i + 1);
            i = end < 0 ? n : end + 1;
        } else if (!cpp && c == u'(' && next == u'*') {
            const qsizetype end = script.indexOf(QLatin1String("*)"), i + 2);
            i = end < 0 ? n : end + 2;
        } else if (c == u'\'' || (cpp && c == u'"')) {
            const qsizetype end = script.indexOf(c, i + 1);
            i = end < 0 ? n : end + 1;
            out += u' ';
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

// Words and single punctuation characters, lower-cased.
QStringList tokens(const QString& code) {
    QStringList out;
    for (qsizetype i = 0; i < code.size();) {
        if (code.at(i).isSpace()) {
            ++i;
        } else if (isWordChar(code.at(i))) {
            const qsizetype start = i;
            while (i < code.size() && isWordChar(code.at(i)))
                ++i;
            out << code.mid(start, i - start).toLower();
        } else {
            out << QString(code.at(i++));
        }
    }
    return out;
}

bool onlySemicolons(const QStringList& list, qsizetype from, qsizetype to) {
    for (qsizetype i = from; i < to; ++i) {
        if (list.at(i) != u";")
            return false;
    }
    return true;
}

bool pascalMainBlock(const QStringList& t) {
    // The program ends with "end." and its main block opens at the "begin" that end closes.
    qsizetype last = t.size() - 1;
    while (last >= 0 && t.at(last) != u".")
        --last;
    if (last < 1 || t.at(last - 1) != u"end")
        return false;
    int depth = 1;
    for (qsizetype i = last - 2; i >= 0; --i) {
        const QString& w = t.at(i);
        if (w == u"end")
            ++depth;
        else if (w == u"begin" || w == u"case" || w == u"try" || w == u"asm")
            --depth;
        if (depth == 0)
            return w == u"begin" && !onlySemicolons(t, i + 1, last - 1);
    }
    return false;
}

bool cppMainBlock(const QStringList& t) {
    qsizetype last = t.size() - 1;
    while (last >= 0 && t.at(last) != u"}")
        --last;
    if (last < 0)
        return false;
    int depth = 1;
    for (qsizetype i = last - 1; i >= 0; --i) {
        if (t.at(i) == u"}")
            ++depth;
        else if (t.at(i) == u"{" && --depth == 0)
            return (i == 0 || t.at(i - 1) != u")") && !onlySemicolons(t, i + 1, last); // ")" before: a function
    }
    return false;
}

} // namespace

bool scriptMainBlockHasStatements(const QString& script, const QString& language) {
    const bool cpp = language.contains(QLatin1String("C++"), Qt::CaseInsensitive) ||
                     language.contains(QLatin1String("JScript"), Qt::CaseInsensitive);
    const QStringList t = tokens(codeOnly(script, cpp));
    return cpp ? cppMainBlock(t) : pascalMainBlock(t);
}

} // namespace qrx::report
