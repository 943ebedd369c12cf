#pragma once

#include "core/shared/Messages.h"

#include <QStringList>
#include <mutex>

namespace qrx::test {

// Message boxes for tests: records every text and question and answers questions with the preset answer.
// Installs itself while it lives.
class RecordingMessages final : public MessageService {
public:
    explicit RecordingMessages(bool answer = false) : answer(answer) { InstallMessageService(this); }
    ~RecordingMessages() override { InstallMessageService(nullptr); }
    RecordingMessages(const RecordingMessages&) = delete;
    RecordingMessages& operator=(const RecordingMessages&) = delete;

    void info(const QString& text, const QString&) override {
        std::lock_guard lock(m_mutex);
        infos << text;
    }
    bool ask(const QString& question) override {
        std::lock_guard lock(m_mutex);
        questions << question;
        return answer;
    }
    void error(const QString& text) override {
        std::lock_guard lock(m_mutex);
        errors << text;
    }

    QStringList infos, questions, errors;
    bool answer = false;

private:
    std::mutex m_mutex;
};

} // namespace qrx::test
