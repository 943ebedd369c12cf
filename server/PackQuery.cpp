#include "PackQuery.h"

#include <QRegularExpression>
#include <array>

namespace qrxsrv {

namespace {

struct Queryable {
    const char* name;
    const char* accountColumn; // the column that names the account set of a row
};

constexpr std::array<Queryable, 3> kQueryable{{
    {"xt_accountset", "accountsetid"},
    {"v_pr_autoprint", "by_accountid"},
    {"aa_printway", "accountsetid"},
}};

} // namespace

QStringList queryableTables() {
    QStringList names;
    for (const Queryable& q : kQueryable)
        names << QString::fromLatin1(q.name);
    return names;
}

std::optional<PackStatement> buildPackStatement(const PackRequest& request, QString* error) {
    static const QRegularExpression tableRe(
        QStringLiteral(R"(^\s*([A-Za-z_][A-Za-z0-9_]*)(?:\s+(?:[Aa][Ss]\s+)?([A-Za-z_][A-Za-z0-9_]*))?\s*$)"));
    static const QRegularExpression topRe(QStringLiteral(R"(^\s*top\s+(\d{1,9})\s+(.*)$)"),
                                          QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::DotMatchesEverythingOption);

    const QRegularExpressionMatch table = tableRe.match(request.tableName);
    if (!table.hasMatch()) {
        *error = QStringLiteral("表名不合法：") + request.tableName;
        return std::nullopt;
    }
    const QString name = table.captured(1).toLower();
    const Queryable* queryable = nullptr;
    for (const Queryable& q : kQueryable)
        if (name == QLatin1String(q.name))
            queryable = &q;
    if (!queryable) {
        *error = QStringLiteral("不允许查询的表：") + table.captured(1);
        return std::nullopt;
    }
    const QString alias = table.captured(2).isEmpty() ? name : table.captured(2);

    QString fields = request.fields.trimmed();
    QString limit;
    const QRegularExpressionMatch top = topRe.match(fields);
    if (top.hasMatch()) {
        limit = QString::number(top.captured(1).toLongLong());
        fields = top.captured(2).trimmed();
    }
    if (fields.isEmpty())
        fields = QStringLiteral("*");

    QString sql = QStringLiteral("SELECT ") + fields + QStringLiteral(" FROM (SELECT * FROM ") + name +
                  QStringLiteral(" WHERE ") + QLatin1String(queryable->accountColumn) + QStringLiteral(" = ?1) AS ") +
                  alias;
    if (!request.condition.trimmed().isEmpty())
        sql += QStringLiteral(" WHERE (") + request.condition + QStringLiteral(")");
    if (!request.sort.trimmed().isEmpty())
        sql += QStringLiteral(" ORDER BY ") + request.sort;
    if (!limit.isEmpty())
        sql += QStringLiteral(" LIMIT ") + limit;
    return PackStatement{sql, name};
}

} // namespace qrxsrv
