#include "NewerParts.h"

#include "LanguageNotifier.h"
#include "RItemXml.h"
#include "SkippedElements.h"

#include <QDebug>
#include <QXmlStreamReader>

namespace lumensdk {

namespace {

constexpr int kMaxKindsTold = 5;

QString uiText(const char* zh, const char* en)
{
    return isChineseLanguage() ? QString::fromUtf8(zh) : QString::fromUtf8(en);
}

} // namespace

NewerParts::NewerParts(const Known& known, Called called)
    : m_known(known)
    , m_called(called)
{
}

void NewerParts::take(QXmlStreamReader& reader)
{
    if (reader.isEndElement()) {
        if (m_skipBelow > 0 && m_depth == m_skipBelow)
            m_skipBelow = 0;
        --m_depth;
        return;
    }
    if (!reader.isStartElement())
        return;
    ++m_depth;
    if (m_skipBelow > 0) {
        // A layer's content is its plug-in's, except the settings every layer
        // shares: those carry no attributes, and one there is lost at the
        // next save as any other unknown attribute.
        if (m_inLayer && m_depth == m_skipBelow + 1 && RItemXml::isSharedSetting(reader.name())) {
            for (const QXmlStreamAttribute& a : reader.attributes())
                unknownAttribute(reader.name().toString(), a.qualifiedName().toString());
        }
        return;
    }
    const char* log = m_called == Called::Project ? "[project]" : "[file]";
    const QString name = reader.name().toString();
    if (m_depth == 2 && !m_known.sections.contains(name)) {
        if (m_sections++ == 0) {
            m_firstSection = name.left(200);
            qWarning().noquote() << log << "section" << m_firstSection
                                 << "is not read by this version (further ones are counted)";
        }
        m_skipBelow = m_depth; // what it holds is its own
        m_inLayer = false;
        return;
    }
    const auto known = m_known.attributes.constFind(name);
    if (known != m_known.attributes.constEnd()) {
        for (const QXmlStreamAttribute& a : reader.attributes()) {
            const QString attribute = a.qualifiedName().toString();
            if (!known->contains(attribute))
                unknownAttribute(name, attribute);
        }
    }
    if (!m_known.ownContent.isEmpty() && name == m_known.ownContent) {
        m_skipBelow = m_depth;
        m_inLayer = true;
    }
}

void NewerParts::unknownAttribute(const QString& element, const QString& attribute)
{
    ++m_attributes;
    const QPair<QString, QString> kind(element.left(200), attribute.left(200));
    if (!m_kinds.contains(kind) && m_kinds.size() <= kMaxKindsTold) {
        m_kinds << kind;
        qWarning().noquote() << (m_called == Called::Project ? "[project]" : "[file]") << "attribute" << kind.second
                             << "of" << kind.first << "is not read by this version";
    }
}

QStringList NewerParts::notices() const
{
    const bool project = m_called == Called::Project;
    QStringList lines;
    if (m_sections > 0)
        lines << (project ? uiText("工程中有 %1 个本版本不认识的部分（例如“%2”），未读取；保存会丢失它们，因此覆盖原文件前会先询问。",
                                   m_sections == 1
                                       ? "%1 section of the project is one this version does not know (\"%2\") and was "
                                         "not read; a save would drop it, so a save over the file asks first."
                                       : "%1 sections of the project are ones this version does not know (such as "
                                         "\"%2\") and were not read; a save would drop them, so a save over the file "
                                         "asks first.")
                          : uiText("文件中有 %1 个本版本不认识的部分（例如“%2”），未读取；保存会丢失它们，因此覆盖原文件前会先询问。",
                                   m_sections == 1
                                       ? "%1 section of the file is one this version does not know (\"%2\") and was "
                                         "not read; a save would drop it, so a save over the file asks first."
                                       : "%1 sections of the file are ones this version does not know (such as "
                                         "\"%2\") and were not read; a save would drop them, so a save over the file "
                                         "asks first."))
                     .arg(m_sections)
                     .arg(elidedForNotice(m_firstSection));
    if (m_attributes > 0) {
        QStringList kinds;
        for (int i = 0; i < m_kinds.size() && i < kMaxKindsTold; ++i)
            kinds << uiText("“%2”的“%1”", "\"%1\" of \"%2\"")
                         .arg(elidedForNotice(m_kinds.at(i).second), elidedForNotice(m_kinds.at(i).first));
        if (m_kinds.size() > kMaxKindsTold)
            kinds << QStringLiteral("\u2026");
        const QString list = kinds.join(uiText("、", ", "));
        lines << (project ? uiText("工程中有 %1 个本版本不认识的属性（%2），未读取；保存会丢失它们，因此覆盖原文件前会先询问。",
                                   m_attributes == 1
                                       ? "%1 attribute in the project is one this version does not know (%2) and "
                                         "was not read; a save would drop it, so a save over the file asks first."
                                       : "%1 attributes in the project are ones this version does not know (%2) "
                                         "and were not read; a save would drop them, so a save over the file asks "
                                         "first.")
                          : uiText("文件中有 %1 个本版本不认识的属性（%2），未读取；保存会丢失它们，因此覆盖原文件前会先询问。",
                                   m_attributes == 1
                                       ? "%1 attribute in the file is one this version does not know (%2) and "
                                         "was not read; a save would drop it, so a save over the file asks first."
                                       : "%1 attributes in the file are ones this version does not know (%2) "
                                         "and were not read; a save would drop them, so a save over the file asks "
                                         "first."))
                     .arg(m_attributes)
                     .arg(list);
    }
    return lines;
}

} // namespace lumensdk
