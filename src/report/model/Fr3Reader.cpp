#include "report/model/Fr3Reader.h"

#include "report/ReportLimits.h"
#include "report/model/LenientXml.h"
#include "report/model/PictureFit.h"
#include "report/model/PropData.h"
#include "report/model/ScriptMainBlock.h"
#include "report/model/TfrxBands.h"
#include "report/model/TfrxViews.h"

#include <QHash>
#include <QSet>

namespace qrx::report {

namespace {

using Factory = std::unique_ptr<TfrxComponent> (*)();
template <class T> std::unique_ptr<TfrxComponent> make() {
    return std::make_unique<T>();
}

const QHash<QString, Factory>& factories() {
    static const QHash<QString, Factory> table = {
        {QStringLiteral("TfrxReportPage"), &make<TfrxReportPage>},
        {QStringLiteral("TfrxDMPPage"), &make<TfrxDMPPage>},
        {QStringLiteral("TfrxDataPage"), &make<TfrxDataPage>},
        {QStringLiteral("TfrxDialogPage"), &make<TfrxDialogPage>},
        {QStringLiteral("TfrxReportTitle"), &make<TfrxReportTitle>},
        {QStringLiteral("TfrxReportSummary"), &make<TfrxReportSummary>},
        {QStringLiteral("TfrxPageHeader"), &make<TfrxPageHeader>},
        {QStringLiteral("TfrxPageFooter"), &make<TfrxPageFooter>},
        {QStringLiteral("TfrxColumnHeader"), &make<TfrxColumnHeader>},
        {QStringLiteral("TfrxColumnFooter"), &make<TfrxColumnFooter>},
        {QStringLiteral("TfrxHeader"), &make<TfrxHeader>},
        {QStringLiteral("TfrxFooter"), &make<TfrxFooter>},
        {QStringLiteral("TfrxMasterData"), &make<TfrxMasterData>},
        {QStringLiteral("TfrxDetailData"), &make<TfrxDetailData>},
        {QStringLiteral("TfrxSubdetailData"), &make<TfrxSubdetailData>},
        {QStringLiteral("TfrxDataBand4"), &make<TfrxDataBand4>},
        {QStringLiteral("TfrxDataBand5"), &make<TfrxDataBand5>},
        {QStringLiteral("TfrxDataBand6"), &make<TfrxDataBand6>},
        {QStringLiteral("TfrxGroupHeader"), &make<TfrxGroupHeader>},
        {QStringLiteral("TfrxGroupFooter"), &make<TfrxGroupFooter>},
        {QStringLiteral("TfrxChild"), &make<TfrxChild>},
        {QStringLiteral("TfrxOverlay"), &make<TfrxOverlay>},
        {QStringLiteral("TfrxMemoView"), &make<TfrxMemoView>},
        {QStringLiteral("TfrxSysMemoView"), &make<TfrxSysMemoView>},
        {QStringLiteral("TfrxDMPMemoView"), &make<TfrxDMPMemoView>},
        {QStringLiteral("TfrxPictureView"), &make<TfrxPictureView>},
        {QStringLiteral("TfrxBarCodeView"), &make<TfrxBarCodeView>},
        {QStringLiteral("TfrxBarcode2DView"), &make<TfrxBarcode2DView>},
        {QStringLiteral("TfrxRichView"), &make<TfrxRichView>},
        {QStringLiteral("TfrxCheckBoxView"), &make<TfrxCheckBoxView>},
        {QStringLiteral("TfrxLineView"), &make<TfrxLineView>},
        {QStringLiteral("TfrxDMPLineView"), &make<TfrxDMPLineView>},
        {QStringLiteral("TfrxShapeView"), &make<TfrxShapeView>},
        {QStringLiteral("TfrxSubreport"), &make<TfrxSubreport>},
    };
    return table;
}

QString at(const XmlElement& e) {
    return QStringLiteral("line %1, column %2: ").arg(e.line).arg(e.column);
}

// The attributes of a " Name=\"x\" Value=\"y\"" text as PropData lists store them.
std::vector<std::pair<QString, QString>> attributesOfText(const QString& text) {
    const XmlDocument doc = parseLenientXml(QByteArray("<i ") + text.toUtf8() + QByteArray("/>"));
    return doc.root.attributes;
}

class Reader {
public:
    Reader(ReportTemplate& report, Fr3ReadResult& result, const QString& legacyCodec)
        : m_report(report), m_result(result), m_codec(legacyCodec) {}

    void readRoot(const XmlElement& root) {
        for (const auto& [key, value] : root.attributes)
            readReportProperty(key, value, root);
        for (const XmlElement& child : root.children) {
            if (child.name == u"Datasets")
                readDatasets(child);
            else if (child.name == u"Variables")
                readVariables(child);
            else if (child.name == u"Styles")
                continue;
            else if (auto component = createComponent(child.name)) {
                if (auto* page = dynamic_cast<TfrxPage*>(component.get())) {
                    component.release();
                    TfrxPage& added = m_report.addPage(std::unique_ptr<TfrxPage>(page));
                    readComponent(child, added);
                } else {
                    note(child, QStringLiteral("%1 \"%2\" outside a page ignored")
                                    .arg(child.name, child.attribute(u"Name") ? *child.attribute(u"Name") : QString()));
                }
            } else {
                note(child, QStringLiteral("unknown page class %1 ignored").arg(child.name));
            }
        }
        noteScriptUse();
    }

private:
    void note(const XmlElement& e, const QString& text) { m_result.messages << at(e) + text; }

    void readReportProperty(const QString& key, const QString& value, const XmlElement& root) {
        if (key == u"Version")
            m_report.version = value;
        else if (key == u"ReportOptions.Name")
            m_report.reportName = value;
        else if (key == u"ScriptLanguage")
            m_report.scriptLanguage = value;
        else if (key == u"ScriptText.Text")
            m_report.scriptText = value;
        else if (key == u"PrintOptions.Printer")
            m_report.printOptions.printer = value;
        else if (key == u"PrintOptions.Copies")
            m_report.printOptions.copies = qMax(1, frxvalue::toInt(value).value_or(1));
        else if (key == u"PrintOptions.Collate")
            m_report.printOptions.collate = frxvalue::toBool(value).value_or(true);
        else if (key == u"PrintOptions.PageNumbers")
            m_report.printOptions.pageNumbers = value.trimmed();
        else if (key == u"PrintOptions.Reverse")
            m_report.printOptions.reverse = frxvalue::toBool(value).value_or(false);
        else if (key == u"PrintOptions.Duplex")
            m_report.printOptions.duplex = frxvalue::toDuplex(value);
        else if (key == u"EngineOptions.DoublePass")
            m_report.doublePass = frxvalue::toBool(value).value_or(false);
        else if (key == u"EngineOptions.ConvertNulls")
            m_report.convertNulls = frxvalue::toBool(value).value_or(true);
        else if (key == u"EngineOptions.PrintIfEmpty")
            m_report.printIfEmpty = frxvalue::toBool(value).value_or(true);
        else if (key == u"PropData")
            readReportPropData(value, root);
        else if (key.startsWith(u"On") && !value.isEmpty())
            m_events << value;
    }

    // Older templates keep the data-set list and the variables in the report's binary properties.
    void readReportPropData(const QString& hex, const XmlElement& root) {
        const PropDataReadResult data = readPropData(hex.toLatin1(), true, m_codec);
        if (!data.error.isEmpty())
            note(root, QStringLiteral("report PropData: %1").arg(data.error));
        for (const auto& [key, value] : data.properties) {
            if (key == u"Datasets") {
                for (const QString& item : propDataStrings(value)) {
                    TemplateDataSet ds;
                    for (const auto& [k, v] : attributesOfText(item)) {
                        if (k == u"DataSet")
                            ds.dataSet = v;
                        else if (k == u"DataSetName")
                            ds.dataSetName = v;
                    }
                    if (ds.dataSetName.isEmpty())
                        ds.dataSetName = ds.dataSet;
                    if (!ds.dataSetName.isEmpty())
                        m_report.dataSets.push_back(ds);
                }
            } else if (key == u"Variables") {
                for (const QString& item : propDataStrings(value))
                    addVariable(attributesOfText(item));
            }
        }
    }

    void readDatasets(const XmlElement& element) {
        for (const XmlElement& item : element.children) {
            TemplateDataSet ds;
            if (const QString* v = item.attribute(u"DataSet"))
                ds.dataSet = *v;
            if (const QString* v = item.attribute(u"DataSetName"))
                ds.dataSetName = *v;
            if (ds.dataSetName.isEmpty())
                ds.dataSetName = ds.dataSet;
            if (!ds.dataSetName.isEmpty())
                m_report.dataSets.push_back(ds);
        }
    }

    void readVariables(const XmlElement& element) {
        for (const XmlElement& item : element.children)
            addVariable(item.attributes);
    }

    void addVariable(const std::vector<std::pair<QString, QString>>& attributes) {
        TemplateVariable var;
        for (const auto& [k, v] : attributes) {
            if (k == u"Name")
                var.name = v;
            else if (k == u"Value")
                var.value = v;
        }
        // Names starting with a space are categories in the designer's variable tree.
        if (!var.name.isEmpty() && !var.name.startsWith(u' '))
            m_report.variables.push_back(var);
    }

    void readComponent(const XmlElement& element, TfrxComponent& component) {
        for (const auto& [key, value] : element.attributes) {
            if (key.startsWith(u"On") && key.size() > 2 && key[2].isUpper()) {
                if (!value.isEmpty())
                    m_events << value;
                continue;
            }
            component.setProperty(key, value);
        }
        if (auto* picture = dynamic_cast<TfrxPictureView*>(&component)) {
            if (!picture->pictureError.isEmpty())
                note(element, QStringLiteral("picture of %1: %2").arg(component.name(), picture->pictureError));
            // Kept at what its box shows (the box may have been read after the picture); a box sized by its band
            // is known only when printed.
            if (picture->align() != TfrxAlign::Client && picture->align() != TfrxAlign::Width)
                picture->picture =
                    fitPictureToBox(picture->picture, {QSizeF(picture->width(), picture->height()), picture->stretched,
                                                       picture->keepAspectRatio, picture->center});
        }
        const bool onDialogPage = isOnDialogPage(component);
        for (const XmlElement& child : element.children) {
            if (!child.name.startsWith(u"Tfrx")) {
                component.readElement(child);
                continue;
            }
            std::unique_ptr<TfrxComponent> created = createComponent(child.name);
            if (!created || created->isKindOf<TfrxPage>()) {
                created = std::make_unique<TfrxGenericObject>(child.name);
                if (!onDialogPage)
                    note(child, QStringLiteral("class %1 (%2) is not supported; it is kept but not printed")
                                    .arg(child.name,
                                         child.attribute(u"Name") ? *child.attribute(u"Name") : QStringLiteral("?")));
            }
            readComponent(child, component.addChild(std::move(created)));
        }
    }

    static bool isOnDialogPage(const TfrxComponent& c) {
        for (const TfrxComponent* p = &c; p; p = p->parent()) {
            if (p->isKindOf<TfrxDialogPage>())
                return true;
        }
        return false;
    }

    // One message for all the script code that is skipped: its main block and the event handlers.
    void noteScriptUse() {
        QStringList skipped;
        if (scriptMainBlockHasStatements(m_report.scriptText, m_report.scriptLanguage))
            skipped << QStringLiteral("its main block skipped");
        if (!m_events.isEmpty())
            skipped << QStringLiteral("event handlers ignored: %1")
                           .arg(QStringList(m_events.begin(), m_events.end()).join(QStringLiteral(", ")));
        if (!skipped.isEmpty())
            m_result.messages
                << QStringLiteral("the template's script is not run; %1").arg(skipped.join(QStringLiteral("; ")));
    }

    ReportTemplate& m_report;
    Fr3ReadResult& m_result;
    QString m_codec;
    QStringList m_events;
};

} // namespace

std::unique_ptr<TfrxComponent> createComponent(const QString& className) {
    const auto it = factories().constFind(className);
    return it == factories().constEnd() ? nullptr : (*it)();
}

Fr3ReadResult readFr3(const QByteArray& data, ReportTemplate& report) {
    Fr3ReadResult result;
    report.clear();
    if (data.size() > limits::MaxTemplateBytes) {
        result.messages << QStringLiteral("not a report template: the file is larger than %1 MB")
                               .arg(limits::MaxTemplateBytes / (1024 * 1024));
        return result;
    }
    const XmlDocument doc = parseLenientXml(data);
    if (doc.root.name.isEmpty() || doc.pastBound) {
        result.messages << QStringLiteral("line %1, column %2: not a report template: %3")
                               .arg(doc.errorLine)
                               .arg(doc.errorColumn)
                               .arg(doc.error);
        return result;
    }
    if (doc.root.name != u"TfrxReport") {
        result.messages << QStringLiteral("line %1, column %2: not a report template: the root element is <%3>")
                               .arg(doc.root.line)
                               .arg(doc.root.column)
                               .arg(doc.root.name);
        return result;
    }
    Reader(report, result, doc.legacyCodec).readRoot(doc.root);
    if (!doc.error.isEmpty()) {
        result.messages.prepend(QStringLiteral("line %1, column %2: %3; the template is read up to there")
                                    .arg(doc.errorLine)
                                    .arg(doc.errorColumn)
                                    .arg(doc.error));
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace qrx::report
