#pragma once

#include <QString>

// Message boxes and questions go through one replaceable object, so tests record texts and preset answers.
class MessageService {
public:
    virtual ~MessageService() = default;
    virtual void info(const QString& text, const QString& caption) = 0; // information icon, OK
    virtual bool ask(const QString& question) = 0;                      // caption "询问", Yes/No; true on Yes
    virtual void error(const QString& text) = 0;                        // the standard exception message box
};

// The service in use (user-interface thread only); install(nullptr) restores the default, which shows nothing
// until the windows layer installs its message boxes.
MessageService& Messages();
void InstallMessageService(MessageService* service);

// The information box with the caption "提示". On the user-interface thread only; jobs hand it over.
void ShowInfoMessage(const QString& text);
// The question box; true only when the operator answered Yes.
bool AskQuestion(const QString& question);
