#include "report/model/TfrxComponent.h"

#include <atomic>

namespace qrx::report {

namespace {
std::atomic<quint64> nextCreationOrder{1};
} // namespace

TfrxComponent::TfrxComponent(QString className)
    : m_className(std::move(className)), m_creationOrder(nextCreationOrder.fetch_add(1)) {}

TfrxComponent::~TfrxComponent() = default;

void TfrxComponent::SetBounds(double left, double top, double width, double height) {
    m_left = left;
    m_top = top;
    m_width = width;
    m_height = height;
}

const TfrxFont& TfrxComponent::effectiveFont() const {
    const TfrxComponent* c = this;
    while (c->m_parentFont && c->m_parent)
        c = c->m_parent;
    return c->m_font;
}

TfrxComponent& TfrxComponent::addChild(std::unique_ptr<TfrxComponent> child) {
    child->m_parent = this;
    m_children.push_back(std::move(child));
    return *m_children.back();
}

std::vector<TfrxComponent*> TfrxComponent::AllObjects() const {
    std::vector<TfrxComponent*> out;
    collectAllObjects(out);
    return out;
}

void TfrxComponent::collectAllObjects(std::vector<TfrxComponent*>& out) const {
    for (const auto& child : m_children) {
        out.push_back(child.get());
        child->collectAllObjects(out);
    }
}

bool TfrxComponent::setFontProperty(QStringView name, const QString& value) {
    if (name == u"Font.Name") {
        m_font.name = value;
    } else if (name == u"Font.Height") {
        if (auto v = frxvalue::toFloat(value))
            m_font.height = *v;
    } else if (name == u"Font.Size") {
        if (auto v = frxvalue::toFloat(value))
            m_font.setPointSize(*v);
    } else if (name == u"Font.Style") {
        m_font.style = frxvalue::toInt(value).value_or(0);
    } else if (name == u"Font.Color") {
        const QColor c = frxvalue::toColor(value);
        m_font.color = c.isValid() ? c : QColor(Qt::black);
    } else if (name == u"Font.Charset") {
        m_font.charset = frxvalue::toInt(value).value_or(1);
    } else {
        return false;
    }
    return true;
}

bool TfrxComponent::setProperty(QStringView name, const QString& value) {
    auto number = [&](double& target) { frxvalue::assign(target, value); };
    if (name == u"Name")
        m_name = value;
    else if (name == u"Left")
        number(m_left);
    else if (name == u"Top")
        number(m_top);
    else if (name == u"Width")
        number(m_width);
    else if (name == u"Height")
        number(m_height);
    else if (name == u"Visible")
        m_visible = frxvalue::toBool(value).value_or(true);
    else if (name == u"ParentFont")
        m_parentFont = frxvalue::toBool(value).value_or(true);
    else if (name == u"Align") {
        const int a =
            frxvalue::toEnum(value, {"baNone", "baLeft", "baRight", "baCenter", "baWidth", "baBottom", "baClient"});
        m_align = a < 0 ? TfrxAlign::None : TfrxAlign(a);
    } else
        return setFontProperty(name, value);
    return true;
}

bool setFrameProperty(TfrxFrame& frame, QStringView name, const QString& value) {
    if (name == u"Frame.Typ") {
        frame.typ = frxvalue::toInt(value).value_or(0);
    } else if (name == u"Frame.Width") {
        frame.width = frxvalue::toFloat(value).value_or(1.0);
    } else if (name == u"Frame.Color") {
        const QColor c = frxvalue::toColor(value);
        frame.color = c.isValid() ? c : QColor(Qt::black);
    } else if (name == u"Frame.Style") {
        const int s = frxvalue::toEnum(value, {"fsSolid", "fsDash", "fsDot", "fsDashDot", "fsDashDotDot", "fsDouble"});
        frame.style = s < 0 ? TfrxFrameStyle::Solid : TfrxFrameStyle(s);
    } else {
        return name.startsWith(u"Frame.");
    }
    return true;
}

bool setFrameOrFillProperty(TfrxFrame& frame, QColor& fill, QStringView name, const QString& value) {
    if (name == u"Fill.BackColor" || name == u"Color") {
        fill = frxvalue::toColor(value);
        return true;
    }
    return setFrameProperty(frame, name, value);
}

bool TfrxGenericObject::setProperty(QStringView name, const QString& value) {
    m_attributes.emplace_back(name.toString(), value);
    TfrxComponent::setProperty(name, value);
    return true;
}

} // namespace qrx::report
