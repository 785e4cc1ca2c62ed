#include <common/csvfield.h>

#include <QTest>

class tst_CsvField : public QObject
{
    Q_OBJECT
private slots:
    void append_data();
    void append();
    void appendKeepsWhatCameBefore();
};

void tst_CsvField::append_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QByteArray>("always");
    QTest::addColumn<QByteArray>("whenNeeded");

    QTest::newRow("plain") << u"Alice"_qs << QByteArray(R"("Alice")") << QByteArray("Alice");
    QTest::newRow("empty") << QString() << QByteArray(R"("")") << QByteArray();
    QTest::newRow("comma") << u"Doe, John"_qs << QByteArray(R"("Doe, John")")
                           << QByteArray(R"("Doe, John")");
    QTest::newRow("semicolon") << u"a;b"_qs << QByteArray(R"("a;b")") << QByteArray(R"("a;b")");
    QTest::newRow("quote") << u"Jo \"JJ\" Doe"_qs << QByteArray(R"("Jo ""JJ"" Doe")")
                           << QByteArray(R"("Jo ""JJ"" Doe")");
    QTest::newRow("line break") << u"a\r\nb"_qs << QByteArray("\"a\r\nb\"")
                                << QByteArray("\"a\r\nb\"");
    QTest::newRow("edge space") << u" Bo"_qs << QByteArray(R"(" Bo")") << QByteArray(R"(" Bo")");
    QTest::newRow("utf-8") << u"Zoë \"Z\""_qs << QByteArray("\"Zo\xc3\xab \"\"Z\"\"\"")
                           << QByteArray("\"Zo\xc3\xab \"\"Z\"\"\"");
}

void tst_CsvField::append()
{
    QFETCH(QString, field);
    QFETCH(QByteArray, always);
    QFETCH(QByteArray, whenNeeded);

    QByteArray out;
    CsvField::append(out, field, CsvField::Quoting::Always);
    QCOMPARE(out, always);
    out.clear();
    CsvField::append(out, field, CsvField::Quoting::WhenNeeded);
    QCOMPARE(out, whenNeeded);
}

// The quotes of earlier fields on the line are not doubled again.
void tst_CsvField::appendKeepsWhatCameBefore()
{
    QByteArray out;
    CsvField::append(out, u"a\"b", CsvField::Quoting::Always);
    out += ',';
    CsvField::append(out, u"c\"d", CsvField::Quoting::Always);
    QCOMPARE(out, QByteArray(R"("a""b","c""d")"));
}

QTEST_GUILESS_MAIN(tst_CsvField)
#include "tst_csvfield.moc"
