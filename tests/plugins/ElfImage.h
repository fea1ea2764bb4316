#pragma once

// Reads what the dynamic loader and the plug-in loader see of a shared
// library straight from the file: a named section, the dynamic symbol table
// and the libraries it needs. 64-bit little-endian ELF only (this platform).

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <elf.h>

#include <algorithm>
#include <cstring>

namespace elfimage {

struct DynamicSymbol
{
    QString name;
    int binding = 0;      // STB_*
    bool defined = false; // has a section in this file
};

class ElfImage
{
public:
    explicit ElfImage(const QString& path)
    {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            m_bytes = file.readAll();
        m_valid = m_bytes.size() >= int(sizeof(Elf64_Ehdr)) && std::memcmp(m_bytes.constData(), ELFMAG, SELFMAG) == 0
            && m_bytes.at(EI_CLASS) == ELFCLASS64 && m_bytes.at(EI_DATA) == ELFDATA2LSB;
        if (!m_valid)
            return;
        const Elf64_Ehdr* header = reinterpret_cast<const Elf64_Ehdr*>(m_bytes.constData());
        const qint64 end = qint64(header->e_shoff) + qint64(header->e_shnum) * qint64(sizeof(Elf64_Shdr));
        m_valid = header->e_shentsize == sizeof(Elf64_Shdr) && end <= m_bytes.size() && header->e_shstrndx < header->e_shnum;
        if (!m_valid)
            return;
        for (int i = 0; i < header->e_shnum; ++i)
            m_sections.append(reinterpret_cast<const Elf64_Shdr*>(m_bytes.constData() + header->e_shoff)[i]);
        m_valid = std::all_of(m_sections.cbegin(), m_sections.cend(), [this](const Elf64_Shdr& s) {
            return s.sh_type == SHT_NOBITS || qint64(s.sh_offset + s.sh_size) <= m_bytes.size();
        });
        m_sectionNames = m_valid ? m_sections.at(header->e_shstrndx) : Elf64_Shdr{};
    }

    bool isValid() const { return m_valid; }

    // The bytes of the first section of that name; empty when there is none.
    QByteArray section(const char* name) const
    {
        const Elf64_Shdr* s = find(name);
        return s ? contents(*s) : QByteArray();
    }

    QList<DynamicSymbol> dynamicSymbols() const
    {
        QList<DynamicSymbol> out;
        const Elf64_Shdr* table = findType(SHT_DYNSYM);
        if (!table || table->sh_entsize != sizeof(Elf64_Sym) || table->sh_link >= unsigned(m_sections.size()))
            return out;
        const QByteArray strings = contents(m_sections.at(int(table->sh_link)));
        const QByteArray symbols = contents(*table);
        for (int i = 1; i < symbols.size() / int(sizeof(Elf64_Sym)); ++i) { // entry 0 is the null symbol
            const Elf64_Sym& sym = reinterpret_cast<const Elf64_Sym*>(symbols.constData())[i];
            out.append({stringAt(strings, sym.st_name), ELF64_ST_BIND(sym.st_info), sym.st_shndx != SHN_UNDEF});
        }
        return out;
    }

    // The DT_NEEDED names, in order.
    QStringList neededLibraries() const
    {
        QStringList out;
        const Elf64_Shdr* dynamic = findType(SHT_DYNAMIC);
        if (!dynamic || dynamic->sh_link >= unsigned(m_sections.size()))
            return out;
        const QByteArray strings = contents(m_sections.at(int(dynamic->sh_link)));
        const QByteArray entries = contents(*dynamic);
        for (int i = 0; i < entries.size() / int(sizeof(Elf64_Dyn)); ++i) {
            const Elf64_Dyn& entry = reinterpret_cast<const Elf64_Dyn*>(entries.constData())[i];
            if (entry.d_tag == DT_NULL)
                break;
            if (entry.d_tag == DT_NEEDED)
                out.append(stringAt(strings, entry.d_un.d_val));
        }
        return out;
    }

private:
    QByteArray contents(const Elf64_Shdr& s) const
    {
        if (s.sh_type == SHT_NOBITS)
            return QByteArray();
        return m_bytes.mid(int(s.sh_offset), int(s.sh_size));
    }

    static QString stringAt(const QByteArray& strings, quint64 offset)
    {
        if (offset >= quint64(strings.size()))
            return QString();
        return QString::fromLatin1(strings.constData() + offset);
    }

    const Elf64_Shdr* find(const char* name) const
    {
        const QByteArray names = contents(m_sectionNames);
        for (const Elf64_Shdr& s : m_sections) {
            if (stringAt(names, s.sh_name) == QLatin1String(name))
                return &s;
        }
        return nullptr;
    }

    const Elf64_Shdr* findType(quint32 type) const
    {
        for (const Elf64_Shdr& s : m_sections) {
            if (s.sh_type == type)
                return &s;
        }
        return nullptr;
    }

    QByteArray m_bytes;
    bool m_valid = false;
    QList<Elf64_Shdr> m_sections;
    Elf64_Shdr m_sectionNames{};
};

} // namespace elfimage
