#include "core/TClt_DM1.h"

#include "core/AppState.h"
#include "core/ReportFunctions.h"
#include "platform/Error.h"

#include <QFileInfo>

TClt_DM1::TClt_DM1() : Journal(Program.AppDir.get(), PrintJournal::defaultDataFolder()) {
    CloudCode = QString();
    CloudStartDate = QString();
    CloudEndDate = QString();
    HeaderFontSize = 9;
    ContentFontSize = 9;

    Update.UpdateIdle = true;
    Update.UpdaterPath = UpdaterPathInAppDir(); // start-up has removed one left over from an earlier run
    Update.UpdateNumber = 23;
    const QString base =
        Program.OfficialSiteUrl.get() + QStringLiteral("/down/upload/soft/x64/") + VersionText1(Program.AppVersion);
    Update.UpdateFileUrl = base + QStringLiteral("/c/cltupdate.exe");
    Update.UpdateInfoUrl = base + QStringLiteral("/c/clt.ini");

    BuildConnectionDefs();

    if (QFileInfo::exists(Program.AppDir.get() + QStringLiteral("/cltprintcfg.db"))) {
        Con_Print.close();
        Con_Print.setConnectionDefName(Pools.PoolPrintCfg);
        try {
            Con_Print.open();
        } catch (const qrx::Error& e) {
            throw qrx::Error(QStringLiteral("打印配置文件已损坏或无法读取（cltprintcfg.db）：") + e.message());
        }
    }
    DataModuleCreate();
}

void TClt_DM1::DataModuleCreate() {
    for (auto* dataSet : {&frxDBDataset1, &frxDBDataset2, &frxDBDataset3, &frxDBDataset4, &frxDBDataset5})
        frxReport1.addDataSet(dataSet);
    for (const ReportFunctionInfo& f : ReportFunctionTable())
        frxReport1.AddFunction(f.declaration, f.category, f.description);
    frxReport1.setOnUserFunction(
        [this](const QString& name, const QVariantList& params) { return frxReport1UserFunction(name, params); });
}

QVariant TClt_DM1::frxReport1UserFunction(const QString& methodName, const QVariantList& params) {
    return ReportUserFunction(methodName, params, [this](const QString& tableName) -> qrx::MemTable* {
        for (int i = 1; i <= 5; ++i)
            if (tableName.compare(QStringLiteral("FDM_Print%1").arg(i), Qt::CaseInsensitive) == 0)
                return PrintTable(i);
        return nullptr;
    });
}

TClt_DM1& dataModule() {
    if (!Clt_DM1)
        throw qrx::Error(QStringLiteral("The data module does not exist"));
    return *Clt_DM1;
}

TClt_DM1::~TClt_DM1() {
    Con_Print.close();
    if (Clt_DM1 == this)
        Clt_DM1 = nullptr;
}

qrx::MemTable* TClt_DM1::PrintTable(int index) {
    switch (index) {
    case 1:
        return &FDM_Print1;
    case 2:
        return &FDM_Print2;
    case 3:
        return &FDM_Print3;
    case 4:
        return &FDM_Print4;
    case 5:
        return &FDM_Print5;
    default:
        return nullptr;
    }
}

void TClt_DM1::BuildConnectionDefs() {
    auto& manager = qrx::ConnectionManager::instance();
    manager.close();
    manager.clear();
    AddPooledConnectionDef(QStringLiteral("SQLite"), QStringLiteral("cltconcfg.db"), Pools.PoolConCfg);
    AddPooledConnectionDef(QStringLiteral("SQLite"), QStringLiteral("cltgridcfg.db"), Pools.PoolGridCfg);
    AddPooledConnectionDef(QStringLiteral("SQLite"), QStringLiteral("cltprintcfg.db"), Pools.PoolPrintCfg);
    manager.setActive(true);
}

QStringList TClt_DM1::PooledConnectionParams(const QString& driverName, const QString& databasePath) {
    return {QStringLiteral("DriverID=") + driverName,
            QStringLiteral("CharacterSet=utf8"),
            QStringLiteral("Database=") + databasePath,
            QStringLiteral("POOL_CleanupTimeout=36000"),
            QStringLiteral("POOL_ExpireTimeout=600000"),
            QStringLiteral("POOL_MaximumItems=1000"),
            QStringLiteral("Pooled=True"),
            QStringLiteral("OSAuthent=true")};
}

void TClt_DM1::AddPooledConnectionDef(const QString& driverName, const QString& databaseFile, const QString& defName) {
    qrx::ConnectionManager::instance().addDefinition(
        defName, driverName,
        PooledConnectionParams(driverName, Program.AppDir.get() + QLatin1Char('/') + databaseFile));
}
