// ScanCallerId on any sequence of notification texts, against any small phone book.
//
// Invariants: the scan never fails (ASan, UBSan); each completed number line, a "NMBR = "
// tag at the start of the text or right after a CR or LF, followed by a CR within
// CallerId::MaxNumberLine characters, gives exactly one inbound
// call, however the notifications cut the text; each entry reads "(hh:mm:ss) " and a phone
// book name or a caller without a CR; an open line is kept behind its tag, and within its
// bound; a click on any listed call puts back the number received with the name shown for it.

#include "fuzzcheck.h"
#include "fuzzsupport.h"

#include <phonebook/phonebook.h>
#include <remote/callerid.h>

#include <fuzzer/FuzzedDataProvider.h>

namespace {

constexpr QStringView Tag = u"NMBR = ";
constexpr QChar KeyCodeMark = QChar(16);

// Complete number lines in the whole text: each tag up to the first CR after it, unless more
// than CallerId::MaxNumberLine characters come before that CR; the search for the next tag
// then goes on behind the characters that passed the bound.
int completedLines(QStringView text, bool &lineOpen)
{
    int lines = 0;
    lineOpen = false;
    for (qsizetype at = 0;;) {
        qsizetype tag = text.indexOf(Tag, at);
        while (tag > 0 && text[tag - 1] != u'\r' && text[tag - 1] != u'\n')
            tag = text.indexOf(Tag, tag + 1);
        if (tag < 0)
            return lines;
        const qsizetype start = tag + Tag.size();
        const qsizetype end = text.indexOf(u'\r', start);
        if (end < 0 || end - start > CallerId::MaxNumberLine) {
            if (text.size() - start <= CallerId::MaxNumberLine) {
                lineOpen = true;
                return lines;
            }
            at = start + CallerId::MaxNumberLine + 1;
            continue;
        }
        ++lines;
        at = end + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    silenceQtWarnings();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    PlainFields fields;
    PhoneBook book(unwritableBookPath());
    const int entries = input.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < entries; ++i) {
        const QString name = QString::fromStdString(input.ConsumeRandomLengthString(12));
        const QString number = QString::fromStdString(input.ConsumeRandomLengthString(12));
        book.AddEntry(name, number);
    }
    CallerId callerId(fields, book, [] { return QDateTime(QDate(2026, 1, 2), QTime(12, 34, 56)); });

    QString stream; // what the modem sent, key code marks aside
    while (input.remaining_bytes() > 0) {
        const int size = input.ConsumeIntegralInRange(0, 64);
        const std::string batch = input.ConsumeBytesAsString(size_t(size));
        callerId.ScanCallerId(QByteArrayView(batch.data(), qsizetype(batch.size())));
        stream += QString::fromLatin1(batch.data(), qsizetype(batch.size()));
    }
    stream.remove(KeyCodeMark);

    bool lineOpen = false;
    FUZZ_CHECK(fields.inCalls.size() == completedLines(stream, lineOpen),
               "not one inbound call per completed number line");
    FUZZ_CHECK(callerId.CallerText().isEmpty() || callerId.CallerText().startsWith(Tag),
               "an open number line lost its tag");
    FUZZ_CHECK(lineOpen == !callerId.CallerText().isEmpty(), "an open number line was dropped");
    FUZZ_CHECK(callerId.CallerText().size() <= Tag.size() + CallerId::MaxNumberLine,
               "an open number line grew past its bound");

    for (const InboundCall &call : std::as_const(fields.calls)) {
        FUZZ_CHECK(call.entry.startsWith(u"(12:34:56) "), "an entry without its time");
        const QString caller = call.entry.sliced(11);
        FUZZ_CHECK(caller == call.caller(), "an entry shows another caller than its call");
        // A phone book name may hold anything; a number comes from one line.
        FUZZ_CHECK(!call.name.isEmpty() || !caller.contains(u'\r'), "an entry runs past its line");
        callerId.RecallCaller(call);
        // The book does not change here: a caller it named is recalled with the number stored
        // there, any other with the number received.
        const QString expected = call.slot >= 0 ? book.BookNumbers(call.slot) : call.number;
        FUZZ_CHECK(fields.dial == expected && fields.name == call.name,
                   "a listed call did not bring back its number and its name");
    }
    return 0;
}
