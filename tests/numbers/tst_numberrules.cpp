#include <numbers/numberrules.h>

#include <phonebook/phonebook.h>

#include <QTemporaryDir>
#include <QTest>

// Numbers by the rules of the user's country: what a modem on that line dials for a typed
// number, and which written numbers are one number.
class tst_NumberRules : public QObject
{
    Q_OBJECT
private slots:
    void dialable_data();
    void dialable();
    void refused_data();
    void refused();
    void unknownCountryIsNone();
    void matchKey_data();
    void matchKey();
    void callerFoundInBook_data();
    void callerFoundInBook();
    void shown_data();
    void shown();
};

void tst_NumberRules::dialable_data()
{
    QTest::addColumn<QString>("country");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("dialled");

    auto row = [](const char *name, const char *country, QStringView typed, QStringView dialled) {
        QTest::newRow(name) << QString::fromLatin1(country) << typed.toString()
                            << dialled.toString();
    };
    // At home: the national form, trunk prefix and all.
    row("IT at home", "IT", u"+39 040 555 0199", u"0405550199");
    row("IT mobile at home", "IT", u"+39 312 345 6789", u"3123456789");
    row("US at home", "US", u"+1 201-555-0123", u"12015550123");
    row("GB at home", "GB", u"+44 20 7946 0018", u"02079460018");
    row("DE at home", "DE", u"+49 30 1234567", u"0301234567");
    row("in lower case", "it", u"+390405550199", u"0405550199");
    // Abroad: the country's international call prefix first.
    row("IT to US", "IT", u"+1 201 555 0123", u"0012015550123");
    row("US to IT", "US", u"+39 040 555 0199", u"011390405550199");
    row("GB to FR", "GB", u"+33 1 23 45 67 89", u"0033123456789");
    row("DE to GB", "DE", u"+44 20 7946 0018", u"00442079460018");
    // Short numbers: as typed without "+", their short form at home with it.
    row("emergency", "IT", u"112", u"112");
    row("short US", "US", u"911", u"911");
    row("short with plus at home", "IT", u"+39 112", u"112");
    // Only "+" numbers change.
    row("national as typed", "IT", u"040 555-0199", u"040 555-0199");
    row("international prefix as typed", "IT", u"00390405550199", u"00390405550199");
    // Service codes go as typed, and stay in front of an international number.
    row("service code", "IT", u"*31#0405550199", u"*31#0405550199");
    row("hash code", "US", u"#31#", u"#31#");
    row("star code", "GB", u"*21*0123#", u"*21*0123#");
    row("service code before plus", "IT", u"*31#+39 040 555 0199", u"*31#0405550199");
    // An outside line and its pause are dialled first.
    row("outside line", "US", u"9,+1 201 555 0123", u"9,12015550123");
    row("outside line and wait", "DE", u"0W+49 30 1234567", u"0W0301234567");
    // An extension is dialled after a pause once the call is answered.
    row("extension", "IT", u"+39 040 555 0199 ext. 214", u"0405550199,214");
    // No country: as typed, exactly as always.
    row("no country", "", u"+39 040 555 0199", u"+39 040 555 0199");
    row("no country, service code", "", u"*31#+39", u"*31#+39");
    row("no country, empty", "", u"", u"");
}

void tst_NumberRules::dialable()
{
    QFETCH(QString, country);
    QFETCH(QString, typed);
    QFETCH(QString, dialled);
    const NumberRules::Dialable result = NumberRules(country).dialable(typed);
    QVERIFY2(result.ok(), qPrintable(result.problem));
    QCOMPARE(result.number, dialled);
}

void tst_NumberRules::refused_data()
{
    QTest::addColumn<QString>("typed");

    QTest::newRow("no such calling code") << QStringLiteral("+999 123 456");
    QTest::newRow("plus alone") << QStringLiteral("+");
    QTest::newRow("letters") << QStringLiteral("+ABC");
    QTest::newRow("too short") << QStringLiteral("+39 1");
    QTest::newRow("too long") << QStringLiteral("+39 0405550199 0405550199 0405");
    // libphonenumber would drop the "#" without a word.
    QTest::newRow("hash after plus") << QStringLiteral("+39 040 555 0199#");
    QTest::newRow("second plus") << QStringLiteral("+39 040+555");
    QTest::newRow("text before plus") << QStringLiteral("call +39 040 555 0199");
}

void tst_NumberRules::refused()
{
    QFETCH(QString, typed);
    const NumberRules::Dialable result = NumberRules(QStringLiteral("IT")).dialable(typed);
    QVERIFY2(!result.ok(), qPrintable(result.number));
    QVERIFY(result.number.isEmpty());
}

void tst_NumberRules::unknownCountryIsNone()
{
    for (const char *code : {"XX", "ITA", "1", "zz"}) {
        const NumberRules rules(QString::fromLatin1(code));
        QVERIFY2(rules.country().isEmpty(), code);
        QCOMPARE(rules.dialable(QStringLiteral("+390405550199")).number,
                 QStringLiteral("+390405550199"));
    }
    QCOMPARE(NumberRules(QStringLiteral("it")).country(), QStringLiteral("IT"));
}

void tst_NumberRules::matchKey_data()
{
    QTest::addColumn<QString>("country");
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");

    auto row = [](const char *name, const char *country, QStringView a, QStringView b, bool same) {
        QTest::newRow(name) << QString::fromLatin1(country) << a.toString() << b.toString()
                            << same;
    };
    row("national and international", "IT", u"0405550199", u"+39 040 555 0199", true);
    row("national and prefixed", "IT", u"0405550199", u"00390405550199", true);
    row("international and prefixed", "IT", u"+390405550199", u"0039 040 555 0199", true);
    row("US with and without 1", "US", u"2015550123", u"+1 (201) 555-0123", true);
    row("US with 011", "US", u"011390405550199", u"+39 040 555 0199", true);
    // Where the substring rule would match, and the numbers are not one.
    row("a piece is not the number", "IT", u"0555", u"0405550199", false);
    row("a longer number", "IT", u"04055501991", u"0405550199", false);
    row("other country same digits", "IT", u"+33 405550199", u"0405550199", false);
    row("extension differs", "IT", u"+39 040 555 0199 ext. 2", u"0405550199", false);
    // No country: a national number is its digits.
    row("no country, same digits", "", u"040-555-0199", u"0405550199", true);
    row("no country, national and international", "", u"0405550199", u"+390405550199", false);
    row("no country, international", "", u"+39 040 555 0199", u"+390405550199", true);
    // What is not a telephone number keys on its digits.
    row("unreadable, same digits", "IT", u"+999 12", u"+999-12", true);
    row("unreadable, other digits", "IT", u"+999 12", u"+999 13", false);
}

void tst_NumberRules::matchKey()
{
    QFETCH(QString, country);
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    const NumberRules rules(country);
    QVERIFY(!rules.matchKey(a).isEmpty());
    QVERIFY(!rules.matchKey(b).isEmpty());
    QCOMPARE(rules.matchKey(a) == rules.matchKey(b), same);
}


// The book finds callers by their keys without keying every stored number: the ways of
// writing a number that group it differently must still meet.
void tst_NumberRules::callerFoundInBook_data()
{
    QTest::addColumn<QString>("country");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QString>("caller");
    QTest::addColumn<int>("slot"); // -1: none

    QTest::newRow("international stored, national calls")
            << u"IT"_qs << QStringList {u"+39 040 555 0199"_qs} << u"0405550199"_qs << 0;
    QTest::newRow("same last digits, other country first")
            << u"IT"_qs << QStringList {u"+33 40 555 0199"_qs, u"0405550199"_qs}
            << u"0405550199"_qs << 1;
    QTest::newRow("lowest of two writings")
            << u"IT"_qs << QStringList {u"0039 040 555 0199"_qs, u"+390405550199"_qs}
            << u"040 555 0199"_qs << 0;
    QTest::newRow("short stored, long caller")
            << u"IT"_qs << QStringList {u"0405550199"_qs, u"112"_qs} << u"0039112"_qs << 1;
    QTest::newRow("short stored before its long writing")
            << u"IT"_qs << QStringList {u"112"_qs, u"0039112"_qs} << u"0039112"_qs << 0;
    QTest::newRow("long stored, short caller")
            << u"IT"_qs << QStringList {u"0039112"_qs} << u"+39 112"_qs << 0;
    QTest::newRow("letters stored")
            << u"US"_qs << QStringList {u"+1 800 FLOWERS"_qs} << u"18003569377"_qs << 0;
    QTest::newRow("a piece is no match")
            << u"IT"_qs << QStringList {u"0405550199"_qs} << u"5550199"_qs << -1;
}

void tst_NumberRules::callerFoundInBook()
{
    QFETCH(QString, country);
    QFETCH(QStringList, stored);
    QFETCH(QString, caller);
    QFETCH(int, slot);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    PhoneBook book(dir.filePath(u"PBook.KDX"_qs));
    for (int i = 0; i < stored.size(); ++i)
        book.AddEntry(u"Entry %1"_qs.arg(i), stored.at(i));
    const NumberRules rules(country);
    book.setCallerKey([rules](QStringView number) { return rules.matchKey(number); });
    QCOMPARE(book.slotForCaller(caller), slot < 0 ? std::optional<int>() : std::optional(slot));
}

void tst_NumberRules::shown_data()
{
    QTest::addColumn<QString>("country");
    QTest::addColumn<QString>("received");
    QTest::addColumn<QString>("shown");

    auto row = [](const char *name, const char *country, QStringView received, QStringView shown) {
        QTest::newRow(name) << QString::fromLatin1(country) << received.toString()
                            << shown.toString();
    };
    // The caller's digits in their order, with the country's separators.
    row("IT landline", "IT", u"0405550199", u"040 555 0199");
    row("IT mobile", "IT", u"3123456789", u"312 345 6789");
    row("US", "US", u"2015550123", u"(201) 555-0123");
    row("US with 1", "US", u"12015550123", u"1 201-555-0123");
    row("GB", "GB", u"02079460018", u"020 7946 0018");
    row("DE", "DE", u"0301234567", u"030 1234567");
    row("from abroad with plus", "IT", u"+12015550123", u"+1 201-555-0123");
    row("from abroad with prefix", "IT", u"0012015550123", u"00 1 201-555-0123");
    // As received: the modem's words, no number, short numbers and what the country's rules
    // cannot write with the same digits.
    row("private", "IT", u"P", u"P");
    row("unavailable", "US", u"O", u"O");
    row("empty", "GB", u"", u"");
    row("short", "IT", u"112", u"112");
    row("short US", "US", u"911", u"911");
    row("too long", "DE", u"03012345678901234567", u"03012345678901234567");
    row("no such calling code", "IT", u"+999123456", u"+999123456");
    row("letters", "IT", u"ABC", u"ABC");
    row("no country", "", u"0405550199", u"0405550199");
}

void tst_NumberRules::shown()
{
    QFETCH(QString, country);
    QFETCH(QString, received);
    QFETCH(QString, shown);
    QCOMPARE(NumberRules(country).shown(received), shown);
}

QTEST_GUILESS_MAIN(tst_NumberRules)
#include "tst_numberrules.moc"
