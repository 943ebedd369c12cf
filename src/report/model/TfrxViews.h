#pragma once

// Views: the printable objects placed on bands (or directly on a page). Geometry relative to the parent.

#include "report/expr/DisplayFormat.h"
#include "report/model/TfrxComponent.h"

#include <QImage>
#include <vector>

namespace qrx::report {

class TfrxView : public TfrxComponent {
public:
    using TfrxComponent::TfrxComponent;
    bool setProperty(QStringView name, const QString& value) override;

    TfrxFrame frame;
    QColor fill; // invalid = transparent
    QString dataSetName;
    QString dataField;
    bool printable = true;
};

// Text objects. Text lines are separated by CR LF, as the template stores them.
class TfrxCustomMemoView : public TfrxView {
public:
    using TfrxView::TfrxView;
    bool setProperty(QStringView name, const QString& value) override;
    bool readElement(const XmlElement& element) override;

    const QString& memo() const { return m_text; }
    void setMemo(const QString& text) { m_text = text; }

    TfrxHAlign hAlign = TfrxHAlign::Left;
    TfrxVAlign vAlign = TfrxVAlign::Top;
    bool wordWrap = true;
    bool autoWidth = false;
    TfrxStretchMode stretchMode = TfrxStretchMode::DontStretch;
    double gapX = 2, gapY = 1;
    double lineSpacing = 2;
    int rotation = 0;
    bool clipped = true;
    DisplayFormat displayFormat;
    std::vector<DisplayFormat> formats; // one per [..] part when the memo has several
    QString expressionDelimiters = QStringLiteral("[,]");
    bool allowExpressions = true;
    bool allowHTMLTags = false;
    bool suppressRepeated = false;

private:
    QString m_text;
};

class TfrxMemoView : public TfrxCustomMemoView {
public:
    TfrxMemoView() : TfrxCustomMemoView(QStringLiteral("TfrxMemoView")) {}
};

class TfrxSysMemoView : public TfrxCustomMemoView {
public:
    TfrxSysMemoView() : TfrxCustomMemoView(QStringLiteral("TfrxSysMemoView")) {}
};

class TfrxDMPMemoView : public TfrxCustomMemoView {
public:
    TfrxDMPMemoView() : TfrxCustomMemoView(QStringLiteral("TfrxDMPMemoView")) {}
};

class TfrxPictureView : public TfrxView {
public:
    TfrxPictureView() : TfrxView(QStringLiteral("TfrxPictureView")) {}
    bool setProperty(QStringView name, const QString& value) override;

    QImage picture; // the embedded picture; null when none
    QString pictureError;
    bool stretched = true;
    bool keepAspectRatio = true;
    bool center = false;
    bool transparent = false;
    QString fileLink;
};

// Shared settings of the linear and the 2D barcode.
class TfrxBarcodeBase : public TfrxView {
public:
    using TfrxView::TfrxView;
    bool setProperty(QStringView name, const QString& value) override;

    QString barType = QStringLiteral("bcCode39");
    QString expression;
    QString text;
    QString hexText; // the text as newer designers store it for 2D codes (UTF-16 in hex)
    int rotation = 0;
    bool showText = true;
    double zoom = 1;
    bool calcCheckSum = false;
};

class TfrxBarCodeView : public TfrxBarcodeBase {
public:
    TfrxBarCodeView() : TfrxBarcodeBase(QStringLiteral("TfrxBarCodeView")) {}
};

class TfrxBarcode2DView : public TfrxBarcodeBase {
public:
    TfrxBarcode2DView() : TfrxBarcodeBase(QStringLiteral("TfrxBarcode2DView")) { barType = QStringLiteral("bcCodeQR"); }
};

class TfrxRichView : public TfrxView {
public:
    TfrxRichView() : TfrxView(QStringLiteral("TfrxRichView")) {}
    bool setProperty(QStringView name, const QString& value) override;

    QByteArray rtf;
    QString expressionDelimiters = QStringLiteral("[,]");
    bool allowExpressions = true;
    double gapX = 2, gapY = 1;
};

class TfrxCheckBoxView : public TfrxView {
public:
    TfrxCheckBoxView() : TfrxView(QStringLiteral("TfrxCheckBoxView")) {}
    bool setProperty(QStringView name, const QString& value) override;

    bool checked = true;
    QString expression;
    TfrxCheckStyle checkStyle = TfrxCheckStyle::Check;
    TfrxCheckStyle uncheckStyle = TfrxCheckStyle::Cross;
    QColor checkColor = Qt::black;
};

class TfrxCustomLineView : public TfrxView {
public:
    using TfrxView::TfrxView;
    bool setProperty(QStringView name, const QString& value) override;
    bool diagonal = false;
};

class TfrxLineView : public TfrxCustomLineView {
public:
    TfrxLineView() : TfrxCustomLineView(QStringLiteral("TfrxLineView")) {}
};

class TfrxDMPLineView : public TfrxCustomLineView {
public:
    TfrxDMPLineView() : TfrxCustomLineView(QStringLiteral("TfrxDMPLineView")) {}
};

class TfrxShapeView : public TfrxView {
public:
    TfrxShapeView() : TfrxView(QStringLiteral("TfrxShapeView")) {}
    bool setProperty(QStringView name, const QString& value) override;
    TfrxShapeKind shape = TfrxShapeKind::Rectangle;
    double curve = 0;
};

// Prints another report page in place.
class TfrxSubreport : public TfrxView {
public:
    TfrxSubreport() : TfrxView(QStringLiteral("TfrxSubreport")) {}
    bool setProperty(QStringView name, const QString& value) override;
    QString pageName;
    bool printOnParent = false; // the contents become part of the parent band instead of bands of their own
};

} // namespace qrx::report
