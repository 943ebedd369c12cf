#include "core/shared/Messages.h"

#include <QDebug>
#include <atomic>

namespace {

// Without windows (tools, early start-up) texts go to the diagnostic output and questions answer No.
class SilentMessages final : public MessageService {
public:
    void info(const QString& text, const QString& caption) override { qInfo().noquote() << caption << text; }
    bool ask(const QString& question) override {
        qInfo().noquote() << question;
        return false;
    }
    void error(const QString& text) override { qWarning().noquote() << text; }
};

SilentMessages g_silent;
std::atomic<MessageService*> g_service{&g_silent};

} // namespace

MessageService& Messages() {
    return *g_service.load();
}

void InstallMessageService(MessageService* service) {
    g_service.store(service ? service : &g_silent);
}

void ShowInfoMessage(const QString& text) {
    Messages().info(text, QStringLiteral("提示"));
}

bool AskQuestion(const QString& question) {
    return Messages().ask(question);
}
