#pragma once

// A fresh reference server for each test, asked over HTTP the way the client asks it.
#include "ServerProcess.h"
#include "platform/FdJson.h"
#include "platform/MemTable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <httplib.h>
#include <memory>

namespace qrx::test {

struct Reply {
    int status = 0;
    QByteArray body;
};

inline QString demoDir() {
    return QStringLiteral(QRX_DEMO_DIR);
}

inline std::string utf8(const QString& s) {
    return s.toStdString();
}

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override { startServer({}); }

    void startServer(const QStringList& arguments) {
        m_server = std::make_unique<ServerProcess>(arguments);
        ASSERT_TRUE(m_server->start()) << utf8(m_server->error());
        m_client = std::make_unique<httplib::Client>("127.0.0.1", m_server->port());
    }

    Reply post(const std::string& path, const QByteArray& body) {
        const auto res = m_client->Post(path, body.constData(), size_t(body.size()), "application/json;UTF-8;");
        if (!res)
            return {};
        return {res->status, QByteArray::fromStdString(res->body)};
    }
    Reply call(const char* method, const QByteArray& body, const char* version = "5.0") {
        return post(std::string("/QRXSrv/") + version + "/TServerMethods1/" + method + "/", body);
    }
    Reply get(const std::string& path) {
        const auto res = m_client->Get(path);
        if (!res)
            return {};
        return {res->status, QByteArray::fromStdString(res->body)};
    }

    // A generic table query as the client sends it, with the given pieces of SQL text.
    static QByteArray packBody(const QString& table, const QString& fields, const QString& condition,
                               const QString& sort = QString(), int account = 1) {
        const QJsonObject request{{QStringLiteral("loginflag"), QStringLiteral("0")},
                                  {QStringLiteral("accountid"), account},
                                  {QStringLiteral("opid"), 1},
                                  {QStringLiteral("flag"), 0},
                                  {QStringLiteral("tablename"), table},
                                  {QStringLiteral("fldname"), fields},
                                  {QStringLiteral("sort"), sort},
                                  {QStringLiteral("curpage"), 1},
                                  {QStringLiteral("condition"), condition}};
        return QJsonDocument(request).toJson();
    }

    // The answer object: first element of the array that is the first member.
    static QJsonObject answer(const Reply& reply) {
        const QJsonObject root = QJsonDocument::fromJson(reply.body).object();
        return root.value(QStringLiteral("result")).toArray().first().toObject();
    }

    static qrx::MemTable table(const QJsonObject& answer) {
        qrx::MemTable t;
        const QByteArray bytes =
            QByteArray::fromBase64(answer.value(QStringLiteral("datacontent")).toString().toLatin1());
        if (!bytes.isEmpty())
            qrx::ReadFdJson(bytes, t);
        return t;
    }

    qrx::MemTable pack(const QString& tableName, const QString& fields, const QString& sort, const QString& condition,
                       int account = 1) {
        return table(answer(call("AA_GetPackData", packBody(tableName, fields, condition, sort, account))));
    }

    qrx::MemTable nextBill(int channel, int account = 1) {
        return pack(QStringLiteral("v_pr_autoprint a"), QStringLiteral("top 1 *"), QStringLiteral("by_id asc"),
                    QStringLiteral("a.by_printwayid=%1").arg(channel), account);
    }

    QJsonArray admin(const std::string& path) { return QJsonDocument::fromJson(get(path).body).array(); }

    std::unique_ptr<ServerProcess> m_server;
    std::unique_ptr<httplib::Client> m_client;
};

} // namespace qrx::test
