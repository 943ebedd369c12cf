#include "core/shared/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

bool InstallQtTranslations() {
    QCoreApplication* app = QCoreApplication::instance();
    const QString name = QStringLiteral("qtbase_zh_CN");
    if (!app)
        return false;
    if (app->findChild<QTranslator*>(name, Qt::FindDirectChildrenOnly))
        return true;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    translator->setObjectName(name);
    translator->setParent(app);
    return QCoreApplication::installTranslator(translator.release());
}
