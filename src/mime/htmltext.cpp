#include "mime/htmltext.h"

#include "html/htmlbalancer.h"
#include "html/htmlelements.h"
#include "html/htmlreferences.h"

namespace {
bool isSpace(ushort c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Outside pre: a character of the text as it is, no reference, white space or NUL.
bool standsForItself(ushort c)
{
    return c != '&' && c != 0 && c != QChar::Nbsp && !isSpace(c);
}

class Converter
{
public:
    explicit Converter(const QString& html)
        : m_html(html)
        , m_data(html.constData())
    { }

    QString run()
    {
        HtmlBalancer events(m_html);
        for (HtmlBalancer::Event event = events.next(); event.type != HtmlTokenizer::EndOfText;
             event = events.next()) {
            if (event.type == HtmlTokenizer::Text) {
                text(event.token.from, event.token.to);
            } else {
                tag(*event.element, event.type == HtmlTokenizer::EndTag);
            }
        }
        int end = m_text.size();
        while (end > 0 && (m_text.at(end - 1) == QLatin1Char('\n') || m_text.at(end - 1) == QLatin1Char(' '))) {
            --end;
        }
        m_text.truncate(end);
        return m_text;
    }

private:
    void text(int from, int to)
    {
        int i = from;
        while (i < to) {
            const ushort c = m_data[i].unicode();
            if (c == '&') {
                const HtmlReferences::Reference reference
                    = HtmlReferences::read(m_data + i, to - i, HtmlReferences::InText);
                if (reference.length == 0) {
                    add(c);
                    ++i;
                    continue;
                }
                add(reference.first);
                if (reference.second != 0) {
                    add(reference.second);
                }
                i += reference.length;
            } else if (m_pre == 0 && standsForItself(c)) {
                // A run of such characters goes in at once.
                int end = i + 1;
                while (end < to && standsForItself(m_data[end].unicode())) {
                    ++end;
                }
                due();
                m_text.append(m_data + i, end - i);
                m_cr = false;
                i = end;
            } else {
                add(c);
                ++i;
            }
        }
    }

    // A tag the view shows. The sanitiser writes it between the texts around it, so what it
    // joined of them (a CR LF, the line end after pre) ends here.
    void tag(const HtmlElement& element, bool end)
    {
        m_cr = false;
        m_preStart = false;
        if (element.is(HtmlElement::LineBreak)) {
            lineBreak();
        } else if (element.is(HtmlElement::Block)) {
            m_line = true;
        }
        if (element.is(HtmlElement::Preformatted)) {
            if (!end) {
                ++m_pre;
                m_preStart = true;
            } else if (m_pre > 0) {
                --m_pre;
            }
        }
    }

    // A character of the text, as the view reads the sanitiser's text: without NUL, CR LF and CR as
    // a line end, and the line end right after the start tag of pre not shown.
    void add(uint c)
    {
        if (QChar::requiresSurrogates(c)) {
            add(QChar::highSurrogate(c));
            add(QChar::lowSurrogate(c));
            return;
        }
        if (c == 0) {
            return;
        }
        if (c == '\n' && m_cr) {
            m_cr = false;
            return;
        }
        m_cr = c == '\r';
        if (m_cr) {
            c = '\n';
        }
        if (m_preStart) {
            m_preStart = false;
            if (c == '\n') {
                return;
            }
        }
        if (m_pre > 0) {
            put(ushort(c));
        } else if (isSpace(ushort(c))) {
            m_space = true;
        } else {
            // A no-break space is a blank that does not collapse.
            put(c == QChar::Nbsp ? ushort(' ') : ushort(c));
        }
    }

    // Writes the blank or line break due before the next character; neither begins the text or a line.
    void due()
    {
        if (!m_text.isEmpty() && m_text.at(m_text.size() - 1) != QLatin1Char('\n')) {
            if (m_line) {
                m_text += QLatin1Char('\n');
            } else if (m_space) {
                m_text += QLatin1Char(' ');
            }
        }
        m_line = false;
        m_space = false;
    }

    void put(ushort c)
    {
        due();
        m_text += QChar(c);
    }

    void lineBreak()
    {
        if (m_line && !m_text.isEmpty() && m_text.at(m_text.size() - 1) != QLatin1Char('\n')) {
            m_text += QLatin1Char('\n');
        }
        m_text += QLatin1Char('\n');
        m_line = false;
        m_space = false;
    }

    const QString& m_html;
    const QChar* m_data;
    QString m_text;
    bool m_space = false; // a blank is due before the next character
    bool m_line = false; // a line break is due before the next character
    bool m_cr = false; // the last character was a CR
    bool m_preStart = false; // right after the start tag of pre
    int m_pre = 0; // pre elements open
};
} // namespace

QString HtmlText::plainText(const QString& html)
{
    return Converter(html).run();
}
