/*
 * Tests TelUrl::parse, which turns a tel: link or a bare number into a dial string or refuses it
 * with an error text. It also tests TelUrl::printable, which shows untrusted text with control and
 * direction characters escaped and its length capped. Each parse row pairs an input with the dial
 * string expected from it, where an empty string means refused.
 */
#include <startup/telurl.h>

#include <QTest>

// tel: links as browsers and mail programs hand them over, and what must never reach the
// modem.
class tst_TelUrl : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void printable();
};

void tst_TelUrl::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("number"); // empty: refused

    // Taking QStringView lets a row pass either a literal or a QString built at run time.
    auto row = [](const char *name, QStringView text, QStringView number) {
        QTest::newRow(name) << text.toString() << number.toString();
    };
    // Separators, '+', the scheme in any case, the number alone (--dial).
    row("global number", u"tel:+39-040-555-0199", u"+390405550199");
    row("scheme in capitals", u"TEL:+39-040-555-0199", u"+390405550199");
    row("brackets and dots", u"tel:(040)555.0199", u"0405550199");
    row("number alone", u"+39.040.555-0199", u"+390405550199");
    row("spaces and brackets", u"+39 (040) 555.0199", u"+390405550199");
    // '*', '#' (here from %23), commas and the pause letters p and w survive as dial characters.
    row("keys and pauses", u"tel:*31%23,,040p555w1", u"*31#,,040p555w1");
    // Parameters go, the number stays.
    row("extension", u"tel:+39-040-555-0199;ext=12", u"+390405550199");
    row("phone context", u"tel:7042;phone-context=example.com", u"7042");
    row("several parameters", u"tel:555;isub=1;x-y=%0D%0AATH", u"555");
    // Percent-encoding is decoded first, once.
    row("encoded plus and dash", u"tel:%2B39%2D040", u"+39040");
    row("encoded parameter mark", u"tel:040%3Bext=ATH", u"040");
    // Decoding happens once: %252B becomes %2B, whose '%' is no dial character, so the link is
    // refused.
    row("encoded twice", u"tel:%252B39", u"");
    row("broken encoding", u"tel:040%zz", u"");
    row("lone percent", u"tel:040%", u"");
    // What is left must be a dial string.
    row("space", u"tel:040 555", u"040555");
    row("encoded space", u"tel:040%20555", u"040555");
    row("plus inside", u"tel:04+0", u"");
    row("plus alone", u"tel:+", u"");
    row("empty", u"tel:", u"");
    row("only parameters", u"tel:;ext=1", u"");
    row("only pauses", u"tel:,pw", u"");
    row("capital pause", u"tel:040P1", u"040p1");
    // An extension written with " x" turns into a comma pause before its digits, giving "040,12".
    row("extension written out", u"tel:040 x12", u"040,12");
    row("hex digit", u"tel:040A", u"");
    row("slashes", u"tel://040", u"040");
    row("other scheme", u"sip:040@example.com", u"");
    // Hostile input: commands, line ends, control bytes, size, characters from afar.
    row("a command", u"tel:ATH", u"");
    row("command after CR LF", u"tel:040\r\nATH", u"");
    row("encoded CR LF", u"tel:040%0D%0AATH", u"");
    // A decoded CR and LF between digits are dropped, yet "ATH" after them is refused, since
    // letters other than the pause letters are not allowed.
    row("encoded CR LF between digits", u"tel:040%0D%0A555", u"040555");
    row("NUL", u"tel:040%00", u"");
    row("escape sequence", u"tel:\x1b[2J040", u"");
    row("DLE", u"tel:040%10", u"");
    // Decimal digits from other scripts are mapped to their ASCII equivalents.
    row("Arabic-Indic digits", u"tel:\u0660\u0664\u0660", u"040");
    row("full-width digits", u"tel:\uff10\uff14\uff10", u"040");
    row("right-to-left override", u"tel:040%E2%80%AE555", u"");
    row("invalid UTF-8", u"tel:040%FF", u"");
    // Forty digits is the longest number accepted. One more is refused.
    row("40 digits", QStringLiteral("tel:") + QString(40, u'1'), QString(40, u'1'));
    row("41 digits", QStringLiteral("tel:") + QString(41, u'1'), u"");
    row("huge", QStringLiteral("tel:") + QString(1 << 20, u'1'), u"");
    // This is refused although only one digit would remain, so the size of the input is bounded,
    // not only the number of digits.
    row("huge in separators", QStringLiteral("tel:1") + QString(1000, u'-'), u"");
}

void tst_TelUrl::parse()
{
    QFETCH(QString, text);
    QFETCH(QString, number);

    const TelUrl::Number parsed = TelUrl::parse(text);
    QCOMPARE(parsed.number, number);
    // isValid() and an empty error go together: both hold exactly when a number came out.
    QCOMPARE(parsed.isValid(), !number.isEmpty());
    QCOMPARE(parsed.error.isEmpty(), !number.isEmpty());
}

void tst_TelUrl::printable()
{
    // CR, LF, ESC and U+202E each appear as a backslash-u escape with four lower-case hex digits,
    // while ordinary characters stay as they are.
    QCOMPARE(TelUrl::printable(u"tel:040\r\n\x1b\u202e"),
             QStringLiteral("tel:040\\u000d\\u000a\\u001b\\u202e"));
    // A thousand characters come back under 80, marked as cut by a trailing "...".
    const QString shown = TelUrl::printable(QString(1000, u'1'));
    QVERIFY(shown.size() < 80);
    QVERIFY(shown.endsWith(QStringLiteral("...")));
}

QTEST_GUILESS_MAIN(tst_TelUrl)
#include "tst_telurl.moc"
