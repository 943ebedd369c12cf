#pragma once

#include "core/shared/Messages.h"

// The message boxes of the windows layer: information, question (caption "询问", Yes/No) and error boxes.
class WidgetMessages final : public MessageService {
public:
    void info(const QString& text, const QString& caption) override;
    bool ask(const QString& question) override;
    void error(const QString& text) override;
};
