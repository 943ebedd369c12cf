#include "report/model/TfrxViews.h"

#include "report/model/LenientXml.h"
#include "report/model/PropData.h"

namespace qrx::report {

namespace {

QString utf16FromHex(const QString& hex) {
    const QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
    QString text;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        text += QChar(char16_t(quint8(bytes[i]) | quint8(bytes[i + 1]) << 8));
    return text;
}

bool setDisplayFormatProperty(DisplayFormat& format, QStringView name, const QString& value) {
    if (name == u"Kind") {
        const int k = frxvalue::toEnum(value, {"fkText", "fkNumeric", "fkDateTime", "fkBoolean"});
        format.kind = k < 0 ? DisplayFormat::Kind::fkText : DisplayFormat::Kind(k);
    } else if (name == u"FormatStr") {
        format.formatStr = value;
    } else if (name == u"DecimalSeparator") {
        format.decimalSeparator = value;
    } else if (name == u"ThousandSeparator") {
        format.thousandSeparator = value;
    } else {
        return false;
    }
    return true;
}

TfrxCheckStyle checkStyleOf(const QString& value, TfrxCheckStyle fallback) {
    const int s = frxvalue::toEnum(value, {"csCross", "csCheck", "csLineCross", "csPlus"});
    return s < 0 ? fallback : TfrxCheckStyle(s);
}

} // namespace

bool TfrxView::setProperty(QStringView name, const QString& value) {
    if (name == u"DataSetName")
        dataSetName = value;
    else if (name == u"DataSet") {
        if (dataSetName.isEmpty())
            dataSetName = value;
    } else if (name == u"DataField")
        dataField = value;
    else if (name == u"Printable")
        frxvalue::assign(printable, value);
    else if (setFrameOrFillProperty(frame, fill, name, value))
        return true;
    else
        return TfrxComponent::setProperty(name, value);
    return true;
}

bool TfrxCustomMemoView::setProperty(QStringView name, const QString& value) {
    if (name == u"Text" || name == u"Memo.Text" || name == u"Lines.Text") {
        m_text = value;
    } else if (name == u"Memo.UTF8" || name == u"Memo.UTF8W") {
        m_text = value;
    } else if (name == u"HAlign") {
        const int a = frxvalue::toEnum(value, {"haLeft", "haRight", "haCenter", "haBlock"});
        hAlign = a < 0 ? TfrxHAlign::Left : TfrxHAlign(a);
    } else if (name == u"VAlign") {
        const int a = frxvalue::toEnum(value, {"vaTop", "vaBottom", "vaCenter"});
        vAlign = a < 0 ? TfrxVAlign::Top : TfrxVAlign(a);
    } else if (name == u"WordWrap") {
        frxvalue::assign(wordWrap, value);
    } else if (name == u"AutoWidth") {
        frxvalue::assign(autoWidth, value);
    } else if (name == u"StretchMode") {
        const int m = frxvalue::toEnum(value, {"smDontStretch", "smActualHeight", "smMaxHeight"});
        stretchMode = m < 0 ? TfrxStretchMode::DontStretch : TfrxStretchMode(m);
    } else if (name == u"GapX") {
        frxvalue::assign(gapX, value);
    } else if (name == u"GapY") {
        frxvalue::assign(gapY, value);
    } else if (name == u"LineSpacing") {
        frxvalue::assign(lineSpacing, value);
    } else if (name == u"Rotation") {
        rotation = frxvalue::toInt(value).value_or(0);
    } else if (name == u"Clipped") {
        frxvalue::assign(clipped, value);
    } else if (name.startsWith(u"DisplayFormat.")) {
        setDisplayFormatProperty(displayFormat, name.mid(14), value);
    } else if (name == u"HideZeros") {
        frxvalue::assign(displayFormat.hideZeros, value);
    } else if (name == u"ExpressionDelimiters") {
        expressionDelimiters = value;
    } else if (name == u"AllowExpressions") {
        frxvalue::assign(allowExpressions, value);
    } else if (name == u"AllowHTMLTags") {
        frxvalue::assign(allowHTMLTags, value);
    } else if (name == u"SuppressRepeated") {
        frxvalue::assign(suppressRepeated, value);
    } else {
        return TfrxView::setProperty(name, value);
    }
    return true;
}

bool TfrxCustomMemoView::readElement(const XmlElement& element) {
    if (element.name != u"Formats")
        return false;
    formats.clear();
    for (const XmlElement& item : element.children) {
        DisplayFormat format;
        for (const auto& [key, value] : item.attributes)
            setDisplayFormatProperty(format, key, value);
        formats.push_back(format);
    }
    return true;
}

bool TfrxPictureView::setProperty(QStringView name, const QString& value) {
    if (name == u"Picture.PropData") {
        const PropDataReadResult data = readPropData(value.toLatin1(), true, QString());
        picture = QImage();
        pictureError = data.error;
        for (const auto& [key, v] : data.properties) {
            if (key == u"Data" && v.kind == PropDataValue::Kind::Binary)
                picture = decodePictureData(v.bytes, &pictureError);
        }
    } else if (name == u"Stretched") {
        frxvalue::assign(stretched, value);
    } else if (name == u"KeepAspectRatio") {
        frxvalue::assign(keepAspectRatio, value);
    } else if (name == u"Center") {
        frxvalue::assign(center, value);
    } else if (name == u"Transparent") {
        frxvalue::assign(transparent, value);
    } else if (name == u"FileLink") {
        fileLink = value;
    } else {
        return TfrxView::setProperty(name, value);
    }
    return true;
}

bool TfrxBarcodeBase::setProperty(QStringView name, const QString& value) {
    if (name == u"BarType")
        barType = value;
    else if (name == u"Expression")
        expression = value;
    else if (name == u"Text")
        text = value;
    else if (name == u"Rotation")
        rotation = frxvalue::toInt(value).value_or(0);
    else if (name == u"ShowText")
        frxvalue::assign(showText, value);
    else if (name == u"Zoom")
        frxvalue::assign(zoom, value);
    else if (name == u"CalcCheckSum")
        frxvalue::assign(calcCheckSum, value);
    else if (name == u"HexData")
        hexText = utf16FromHex(value);
    else if (name.startsWith(u"BarProperties.") || name == u"WideBarRatio" || name == u"QuietZone" ||
             name == u"FontScaled")
        return true;
    else
        return TfrxView::setProperty(name, value);
    return true;
}

bool TfrxRichView::setProperty(QStringView name, const QString& value) {
    if (name == u"PropData") {
        const PropDataReadResult data = readPropData(value.toLatin1(), true, QString());
        for (const auto& [key, v] : data.properties) {
            if (key == u"RichEdit" && v.kind == PropDataValue::Kind::Binary)
                rtf = v.bytes;
        }
    } else if (name == u"ExpressionDelimiters") {
        expressionDelimiters = value;
    } else if (name == u"AllowExpressions") {
        frxvalue::assign(allowExpressions, value);
    } else if (name == u"GapX") {
        frxvalue::assign(gapX, value);
    } else if (name == u"GapY") {
        frxvalue::assign(gapY, value);
    } else {
        return TfrxView::setProperty(name, value);
    }
    return true;
}

bool TfrxCheckBoxView::setProperty(QStringView name, const QString& value) {
    if (name == u"Checked")
        frxvalue::assign(checked, value);
    else if (name == u"Expression")
        expression = value;
    else if (name == u"CheckStyle")
        checkStyle = checkStyleOf(value, TfrxCheckStyle::Check);
    else if (name == u"UncheckStyle")
        uncheckStyle = checkStyleOf(value, TfrxCheckStyle::Cross);
    else if (name == u"CheckColor") {
        const QColor c = frxvalue::toColor(value);
        checkColor = c.isValid() ? c : QColor(Qt::black);
    } else
        return TfrxView::setProperty(name, value);
    return true;
}

bool TfrxCustomLineView::setProperty(QStringView name, const QString& value) {
    if (name == u"Diagonal")
        frxvalue::assign(diagonal, value);
    else if (name.startsWith(u"Arrow"))
        return true;
    else
        return TfrxView::setProperty(name, value);
    return true;
}

bool TfrxShapeView::setProperty(QStringView name, const QString& value) {
    if (name == u"Shape") {
        const int s = frxvalue::toEnum(value, {"skRectangle", "skRoundRectangle", "skEllipse", "skTriangle",
                                               "skDiamond", "skDiagonal1", "skDiagonal2"});
        shape = s < 0 ? TfrxShapeKind::Rectangle : TfrxShapeKind(s);
    } else if (name == u"Curve") {
        frxvalue::assign(curve, value);
    } else {
        return TfrxView::setProperty(name, value);
    }
    return true;
}

bool TfrxSubreport::setProperty(QStringView name, const QString& value) {
    if (name == u"Page")
        pageName = value;
    else if (name == u"PrintOnParent")
        frxvalue::assign(printOnParent, value);
    else
        return TfrxView::setProperty(name, value);
    return true;
}

} // namespace qrx::report
