// The QuickBooks item reader against a fake QuickBooks that answers from small qbXML texts
// and records every call: the requests as sent, the session order, the answers read (item
// kinds, field choices, custom field names, statuses), and documents that are broken or
// hostile.
#include "ExpectAppError.h"
#include "TempProgramFolder.h"
#include "mapping/quickbooks/QbComTransport.h"
#include "mapping/quickbooks/QbDocumentTransport.h"
#include "mapping/quickbooks/QbxmlRequest.h"
#include "mapping/quickbooks/QbxmlResponse.h"
#include "mapping/quickbooks/QbxmlStream.h"
#include "mapping/quickbooks/QuickBooksItems.h"
#include "store/Database.h"

#include <QBuffer>
#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// Stands in for QuickBooks behind the QbTransport interface. It checks nothing and refuses
// nothing: a session may be begun or ended in whatever order the reader chooses, and the tests
// judge that order afterwards from the recorded calls.
class FakeQuickBooks : public QbTransport {
public:
    QStringList calls;
    // Grows by one text for each doRequests call and is not emptied between requests, so a test
    // that asks several times finds its requests by index.
    QStringList requests;
    // Given back unchanged to each request, whatever was asked, until the test assigns another
    // document.
    QByteArray answer;

    void openConnection(const QString& appId, const QString& appName) override {
        calls << QStringLiteral("open(%1,%2)").arg(appId, appName);
    }
    void beginSession(const QString& companyFile, int openMode) override {
        calls << QStringLiteral("begin(%1,%2)").arg(companyFile).arg(openMode);
    }
    void endSession() override { calls << QStringLiteral("end"); }
    std::unique_ptr<QIODevice> doRequests(const QString& requestXml) override {
        calls << QStringLiteral("do");
        requests << requestXml;
        // The buffer gets its own value of the answer and belongs to the caller, so a test may
        // assign a new answer while an earlier result is still held. The data has to be set before
        // the buffer is opened, because QBuffer ignores setData on an open device.
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(answer);
        buffer->open(QIODevice::ReadOnly);
        return buffer;
    }
    void closeConnection() override { calls << QStringLiteral("close"); }
};

// Wraps the records in the envelope of a single response element named by rs. Status and records
// go in as raw text without escaping, which lets a test send a status that is no number, such as
// x1, or records that are no valid items.
QByteArray response(const char* rs, const char* status, const QByteArray& records) {
    return QByteArray("<?xml version=\"1.0\"?><?qbxml version=\"7.0\"?><QBXML><QBXMLMsgsRs><") +
           rs + " requestID=\"1\" statusCode=\"" + status +
           "\" statusSeverity=\"Info\" statusMessage=\"Status OK\">" + records + "</" + rs +
           "></QBXMLMsgsRs></QBXML>";
}

// The definitions keep the order of the list, which the tests of field order rely on. A name is
// not escaped either, so a name written as an entity reference reaches the reader as a reference.
QByteArray definitions(const QList<std::pair<const char*, const char*>>& ownerAndName) {
    QByteArray out;
    for (const auto& [owner, name] : ownerAndName) {
        out += QByteArray("<DataExtDefRet><OwnerID>") + owner + "</OwnerID><DataExtName>" + name +
               "</DataExtName><DataExtType>STR255TYPE</DataExtType></DataExtDefRet>";
    }
    return response("DataExtDefQueryRs", "0", out);
}

// Items of every kind the reader knows, one it does not know, and the description and
// custom-field shapes of qbXML.
const QByteArray kItems = response(
    "ItemQueryRs", "0",
    "<ItemInventoryRet><Name>Bolt</Name><FullName>Hardware:Bolt</FullName>"
    "<ManufacturerPartNumber>MPN-7</ManufacturerPartNumber><SalesDesc></SalesDesc>"
    "<PurchaseDesc>Bolt bought</PurchaseDesc>"
    "<DataExtRet><OwnerID>0</OwnerID><DataExtName>Colour</DataExtName>"
    "<DataExtType>STR255TYPE</DataExtType><DataExtValue>Red</DataExtValue></DataExtRet>"
    "<DataExtRet><OwnerID>{6B063959-81B0-4622-85D6-F548C8CCB517}</OwnerID>"
    "<DataExtName>Size</DataExtName><DataExtValue>private</DataExtValue></DataExtRet>"
    "</ItemInventoryRet>"
    "<ItemNonInventoryRet><Name>Nut</Name><FullName></FullName>"
    "<SalesAndPurchase><SalesDesc></SalesDesc><PurchaseDesc>Nut &amp; washer</PurchaseDesc>"
    "</SalesAndPurchase><Unknown><Deeper>x</Deeper></Unknown></ItemNonInventoryRet>"
    "<ItemServiceRet><Name>Fit</Name><FullName>Fitting</FullName>"
    "<SalesOrPurchase><Desc>Fitting work</Desc></SalesOrPurchase></ItemServiceRet>"
    "<ItemSalesTaxRet><Name>Tax</Name><ItemDesc>tax</ItemDesc></ItemSalesTaxRet>"
    "<ItemGroupRet><Name>Kit</Name><FullName>Kit</FullName><ItemDesc>A kit</ItemDesc>"
    "</ItemGroupRet>"
    "<ItemDiscountRet><Name>Off</Name><FullName>Off</FullName></ItemDiscountRet>");

// Goes past requestQbItems and gives the document straight to the item reader. The callback
// returns true each time to ask for the next item, so the list holds the items in document order;
// an error of the reader passes through to the caller.
QList<QbItem> readItems(const QByteArray& document) {
    QBuffer buffer;
    buffer.setData(document);
    buffer.open(QIODevice::ReadOnly);
    QList<QbItem> items;
    forEachQbItem(buffer, [&items](const QbItem& item) {
        items.append(item);
        return true;
    });
    return items;
}

// Lets through the kinds at index 1 and above. Index 0 stays excluded because it stands for an
// item without a usable kind, which has to give the error value even when no real kind is shut
// out.
QbItemExclusions nothingExcluded() {
    QbItemExclusions e;
    e.excluded.fill(false);
    e.excluded[0] = true; // None
    return e;
}

TEST(QuickBooksReaderTest, RequestsAndSessionOrderAsQuickBooksExpectsThem) {
    FakeQuickBooks qb;
    qb.answer = kItems;
    QbLinkParams link{QStringLiteral("/co/shop.qbw"), QStringLiteral("CA"), true,
                      QStringLiteral("Velmora Translator")};
    const QbItemList list = requestQbItems(qb, link);
    EXPECT_EQ(list.outcome, QbItemList::Outcome::Read);
    // The six records of kItems are counted, the sales tax item among them, although its fields
    // cannot be chosen later.
    EXPECT_EQ(list.count, 6);
    // The connection is opened with an empty application id. A first session is begun with an
    // empty company name and ended without a request, and only then is the session for the named
    // company file begun, which carries the one request. Both sessions use open mode 2.
    EXPECT_EQ(qb.calls, (QStringList{"open(,Velmora Translator)", "begin(,2)", "end",
                                     "begin(/co/shop.qbw,2)", "do", "end", "close"}));
    ASSERT_EQ(qb.requests.size(), 1);
    // This refers to a string inside the list. The next request appends to that list and may move
    // its strings, so rq is read only before the second call of requestQbItems.
    const QString& rq = qb.requests[0];
    // The edition stands directly before the version number: CA and 7.0 give CA7.0.
    EXPECT_TRUE(rq.contains(QLatin1String("<?qbxml version=\"CA7.0\"?>"))) << rq.toStdString();
    EXPECT_TRUE(rq.contains(QLatin1String("<QBXMLMsgsRq onError=\"continueOnError\">")));
    EXPECT_TRUE(rq.contains(QLatin1String("<OwnerID>0</OwnerID>")));
    EXPECT_TRUE(rq.contains(QLatin1String("<ItemQueryRq requestID=\"1\">")));

    // The older path asks in version 2.0; the US edition has no prefix; definitions are
    // asked for items.
    link.useSdk7 = false;
    link.country = QStringLiteral("US");
    requestQbItems(qb, link);
    EXPECT_TRUE(qb.requests[1].contains(QLatin1String("<?qbxml version=\"2.0\"?>")));
    QTemporaryDir dir;
    link.companyFile = dir.filePath(QStringLiteral("shop.qbw"));
    // An empty file is enough here. fetchCustomFieldNames looks whether the company file exists
    // before it asks anything, and without this file there would be no third request to look at.
    QFile company(link.companyFile);
    ASSERT_TRUE(company.open(QIODevice::WriteOnly));
    company.close();
    qb.answer = definitions({});
    // Switched on again to show that the definitions are asked for in version 2.0 even when the
    // link says that items are asked for in 7.0.
    link.useSdk7 = true;
    QStringList names;
    fetchCustomFieldNames(qb, link, names);
    ASSERT_EQ(qb.requests.size(), 3);
    EXPECT_TRUE(qb.requests[2].contains(QLatin1String("<?qbxml version=\"2.0\"?>")));
    EXPECT_TRUE(qb.requests[2].contains(QLatin1String("<AssignToObject>Item</AssignToObject>")));
}

TEST(QuickBooksReaderTest, ACountryThatIsNotAnEditionNeverReachesTheRequest) {
    FakeQuickBooks qb;
    qb.answer = kItems;
    // The country is written into the quoted version of the qbxml instruction. This one holds a
    // closing quote and the end of the instruction, then an element and the start of a second
    // instruction, so pasting it in as it stands would change the structure of the request.
    const QbLinkParams link{QStringLiteral("/co/shop.qbw"),
                            QStringLiteral("US\"?><x/><?qbxml version=\"9"), false,
                            QStringLiteral("t")};
    // The refusal is an error raised before doRequests is reached, which is why the list of
    // requests stays empty although a session had been opened.
    EXPECT_EQ(expectAppError([&] { requestQbItems(qb, link); }).number, ErrNo::kQuickBooks);
    EXPECT_TRUE(qb.requests.isEmpty());
    // The session that was opened is closed again.
    EXPECT_EQ(qb.calls.mid(qb.calls.size() - 2), (QStringList{"end", "close"}));
}

TEST(QuickBooksReaderTest, FieldChoicesReadTheItemAsQuickBooksHoldsIt) {
    const QList<QbItem> items = readItems(kItems);
    ASSERT_EQ(items.size(), 6);
    const QbItemExclusions all = nothingExcluded();
    // Each row names an item by its place in kItems, from 0 for Bolt to 5 for Off, then the field
    // choice and the value expected for it.
    struct Case {
        int item;
        const char* choice;
        QString expected;
    };
    const QString bigDesc(300, QLatin1Char('d'));
    const Case cases[] = {
        {0, "product code", QStringLiteral("Bolt")},
        {0, "FULLNAME", QStringLiteral("Hardware:Bolt")}, // built-in choices ignore case
        {0, "ManufacturerPartNumber", QStringLiteral("MPN-7")},
        {0, "desc", QStringLiteral("Bolt bought")}, // an empty SalesDesc is passed over
        {0, "Colour", QStringLiteral("Red")},       // a custom field by its exact name
        {0, "colour", kQbErrorValue},
        {0, "Size", kQbErrorValue},             // a private extension is not a custom field
        {1, "fullname", QStringLiteral("Nut")}, // an empty FullName falls back to Name
        {1, "desc", QStringLiteral("Nut & washer")},
        {1, "manufacturerpartnumber", kQbErrorValue},
        {2, "desc", QStringLiteral("Fitting work")},
        {3, "fullname", kQbErrorValue}, // a kind the reader does not use
        {4, "desc", QStringLiteral("A kit")},
        {5, "desc", QStringLiteral(" ")}, // no description at all
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ItemFieldValue(items[c.item], QString::fromLatin1(c.choice), all), c.expected)
            << c.item << " " << c.choice;
    }

    // Starts from the default state, in which Inventory is excluded, and opens only Service. The
    // same choice then gives the error value for the bolt and the full name for the fitting, so
    // exclusion goes by the kind of the item and not by the field.
    QbItemExclusions onlyServices;
    onlyServices.excluded[static_cast<size_t>(QbItemKind::Service)] = false;
    EXPECT_EQ(ItemFieldValue(items[0], QStringLiteral("fullname"), onlyServices), kQbErrorValue);
    EXPECT_EQ(ItemFieldValue(items[2], QStringLiteral("fullname"), onlyServices),
              QStringLiteral("Fitting"));

    QbItem longDesc;
    // The item is built by hand, with a kind and one value, to test the length limit alone: of the
    // 300 characters in SalesDesc the description keeps the first 250.
    longDesc.kind = QbItemKind::Inventory;
    longDesc.values.insert(QStringLiteral("SalesDesc"), bigDesc);
    EXPECT_EQ(ItemFieldValue(longDesc, QStringLiteral("Desc"), all), bigDesc.left(250));

    // The error marker counts as missing in both spellings, but the blank marker only in lower
    // case, so the comparison is not simply one that ignores case.
    for (const char* missing : {"##Error##", "##ERROR##", "##blank##"}) {
        EXPECT_TRUE(isMissingItemValue(QString::fromLatin1(missing))) << missing;
    }
    EXPECT_FALSE(isMissingItemValue(QStringLiteral("##BLANK##")));
}

TEST(QuickBooksReaderTest, CustomFieldNamesFillTheirPlacesInCompanyOrder) {
    QTemporaryDir dir;
    const QString companyFile = dir.filePath(QStringLiteral("shop.qbw"));
    QFile company(companyFile);
    ASSERT_TRUE(company.open(QIODevice::WriteOnly));
    company.close();
    FakeQuickBooks qb;
    // Seven definitions, of which the one with a GUID as owner is private and takes no place. Six
    // names remain, one more than the older path has room for.
    qb.answer = definitions({{"0", "A"},
                             {"{6B063959-81B0-4622-85D6-F548C8CCB517}", "Private"},
                             {"0", "B"},
                             {"0", "C"},
                             {"0", "D"},
                             {"0", "E"},
                             {"0", "F"}});
    QStringList names;
    QbLinkParams link{companyFile, QString(), false, QStringLiteral("t")};
    // The result is an optional message, so false means that there is nothing to show the user;
    // the names come back through the last argument.
    EXPECT_FALSE(fetchCustomFieldNames(qb, link, names));
    // Without the newer SDK there are five places. A to E fill them and F is dropped.
    EXPECT_EQ(names, (QStringList{"A", "B", "C", "D", "E"}));

    link.useSdk7 = true;
    EXPECT_FALSE(fetchCustomFieldNames(qb, link, names));
    // With the newer SDK there are 16 places. ManufacturerPartNumber takes the first, A to F take
    // places 1 to 6, and the others stay as empty strings, so a place keeps its index whether or
    // not it is filled. The list still held five names from the call before, and none of them is
    // left over at its old place.
    ASSERT_EQ(names.size(), 16);
    EXPECT_EQ(names.mid(0, 8),
              (QStringList{"ManufacturerPartNumber", "A", "B", "C", "D", "E", "F", ""}));

    // Nothing found is an empty list without a message; another status is shown.
    qb.answer = response("DataExtDefQueryRs", "1", "");
    EXPECT_FALSE(fetchCustomFieldNames(qb, link, names));
    qb.answer = response("DataExtDefQueryRs", "3250", "");
    EXPECT_EQ(fetchCustomFieldNames(qb, link, names),
              QStringLiteral("Error occured.  Status Code = 3250, Status Message = Status OK, "
                             "Status Severity = Info"));
    // An error status does not leave the caller without choices: the built-in field is still in
    // the first place.
    EXPECT_EQ(names.value(0), QStringLiteral("ManufacturerPartNumber"));

    // No company file: QuickBooks is not asked at all.
    qb.calls.clear();
    link.companyFile = dir.filePath(QStringLiteral("gone.qbw"));
    EXPECT_FALSE(fetchCustomFieldNames(qb, link, names));
    // Not even the connection is opened, since openConnection would have left an entry here.
    EXPECT_TRUE(qb.calls.isEmpty());
}

TEST(QuickBooksReaderTest, StatusesOfTheItemQuery) {
    FakeQuickBooks qb;
    // No file of this name is created: unlike fetchCustomFieldNames, the item query leaves it to
    // the transport to find the company file.
    const QbLinkParams link{QStringLiteral("c.qbw"), QString(), false, QStringLiteral("t")};
    struct Case {
        QByteArray answer;
        QbItemList::Outcome outcome;
        QString message;
    };
    // Status 1 and a document without an answer to the item query both count as nothing found, the
    // second even though its own status is 0. Other statuses fail, also when items come with them,
    // as with 500. A status that is no number is not turned into one but shown as it was received.
    const Case cases[] = {
        {response("ItemQueryRs", "1", ""), QbItemList::Outcome::NothingFound,
         QStringLiteral("No invoice is found")},
        {response("DataExtDefQueryRs", "0", ""), QbItemList::Outcome::NothingFound,
         QStringLiteral("No invoice is found")},
        {response("ItemQueryRs", "500", "<ItemServiceRet/>"), QbItemList::Outcome::Failed,
         QStringLiteral("Error occured.  Status Code = 500, Status Message = Status OK, Status "
                        "Severity = Info")},
        {response("ItemQueryRs", "x1", ""), QbItemList::Outcome::Failed,
         QStringLiteral("Error occured.  Status Code = x1, Status Message = Status OK, Status "
                        "Severity = Info")},
    };
    for (const Case& c : cases) {
        qb.answer = c.answer;
        const QbItemList list = requestQbItems(qb, link);
        EXPECT_EQ(list.outcome, c.outcome) << c.answer.constData();
        EXPECT_EQ(list.message, c.message);
        // The answer is handed out only for the outcome Read, so a caller has to look at the
        // outcome before using it.
        EXPECT_FALSE(list.answer);
    }
}

TEST(QuickBooksReaderTest, BrokenOrHostileDocumentsGiveAClearErrorAndFetchNothing) {
    FakeQuickBooks qb;
    const QbLinkParams link{QStringLiteral("c.qbw"), QString(), false, QStringLiteral("t")};
    // An item holding 10000 nested elements, far beyond the 64 levels the reader allows. The
    // markup itself is well formed, so it is the depth that gets it refused.
    QByteArray deep = "<QBXML><QBXMLMsgsRs><ItemQueryRs statusCode=\"0\"><ItemServiceRet>";
    for (int i = 0; i < 10000; ++i) {
        deep += "<a>";
    }
    for (int i = 0; i < 10000; ++i) {
        deep += "</a>";
    }
    deep += "<Name>Deep</Name></ItemServiceRet></ItemQueryRs></QBXMLMsgsRs></QBXML>";

    QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE QBXML [<!ENTITY a \"aaaaaaaaaa\">";
    char prev = 'a';
    // Each entity from b to k is ten references to the one before. With ten characters in a, b
    // stands for 100 and k for 100,000,000,000 characters, so the document must be refused before
    // the reference in the name is expanded.
    for (char c = 'b'; c <= 'k'; ++c) {
        laughs += QByteArray("<!ENTITY ") + c + " \"" +
                  QByteArray("&").append(prev).append(';').repeated(10) + "\">";
        prev = c;
    }
    laughs += "]><QBXML><QBXMLMsgsRs><ItemQueryRs statusCode=\"0\"><ItemServiceRet><Name>&k;"
              "</Name></ItemServiceRet></ItemQueryRs></QBXMLMsgsRs></QBXML>";
    // The entity points to a file on the local disk. The reader has to stop with an error rather
    // than put the contents of that file into the item's name.
    const QByteArray external =
        "<?xml version=\"1.0\"?><!DOCTYPE QBXML [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
        "<QBXML><QBXMLMsgsRs><ItemQueryRs statusCode=\"0\"><ItemServiceRet><Name>&x;</Name>"
        "</ItemServiceRet></ItemQueryRs></QBXMLMsgsRs></QBXML>";
    const QByteArray broken[] = {
        "this is not XML",
        kItems.left(kItems.size() / 2),
        "<QBXML><QBXMLMsgsRs><ItemQueryRs statusCode=\"0\"><ItemServiceRet></Wrong>",
        laughs,
        deep,
        external,
    };
    for (const QByteArray& doc : broken) {
        qb.answer = doc;
        // The error must come from requestQbItems itself. It reads the answer through to count the
        // items, so the document cut off in the middle fails here too, although complete items
        // stand before the cut, and not later when the caller goes through the list.
        EXPECT_EQ(expectAppError([&] { requestQbItems(qb, link); }).number, ErrNo::kQuickBooks)
            << doc.left(60).constData();
    }
}

// The first response of a document whose lines are joined by "\n": the item query's
// answer opens on line 2, so that the line given by `first` is line 3.
QByteArray document(const QByteArray& prolog, const QByteArray& first, const QByteArray& rest) {
    return prolog + "\n<QBXML><QBXMLMsgsRs><ItemQueryRs statusCode=\"0\">\n" + first + "\n" + rest +
           "</ItemQueryRs></QBXMLMsgsRs></QBXML>\n";
}

// The two opening tags take 22 characters, so the name starts at column 23. The columns expected
// in the tests follow from this: in Café the last letter is at column 26.
QByteArray service(const QByteArray& name) {
    return "<ItemServiceRet><Name>" + name + "</Name></ItemServiceRet>";
}

// The AppError of reading a document, or its first item's name.
QString nameOrError(const QByteArray& doc) {
    try {
        // A document without items gives a default item, and an item without a name gives no
        // value; both end as an empty string, so the callers can compare plain texts.
        return readItems(doc).value(0).value(QStringLiteral("Name")).value_or(QString());
    } catch (const AppError& e) {
        EXPECT_EQ(e.number, ErrNo::kQuickBooks);
        return e.description;
    }
}

TEST(QuickBooksReaderTest, HostileDocumentsAreRefusedWhereTheyBreakABound) {
    // Exactly as long as the longest text allowed, so adding a single character passes the bound.
    const QByteArray mib(kQbxmlMaxTextLength, 'x');
    // An item (depth 4, on line 3) holding elements nested as deep as allowed.
    QByteArray nested = "<ItemServiceRet><Name>Deep</Name>";
    QByteArray closed = "</ItemServiceRet>";
    // The envelope takes levels 1 to 3 and the item level 4, so the loop adds 60 elements to reach
    // level 64. Name is already closed by then and does not count. One more element inside the
    // innermost one is at level 65.
    for (int depth = 5; depth <= kQbxmlMaxDepth; ++depth) {
        nested += "<a>";
        closed.prepend("</a>");
    }
    QByteArray attributes = "<ItemServiceRet";
    for (int i = 0; i < kQbxmlMaxAttributes; ++i) {
        // The value is a quoted tag end, so the attributes also show that the end of a tag is not
        // looked for inside quotes. The tag is left open for each case to close it or to add one
        // attribute more.
        attributes += " a" + QByteArray::number(i) + "='>'";
    }
    struct Case {
        const char* what;
        QByteArray doc;
        QString result; // the first item's name, or the error's text
    };
    const QString at = QStringLiteral("The answer from QuickBooks could not be read (line %1, "
                                      "column %2): ");
    const QString entities = QStringLiteral("its document type definition declares entities, "
                                            "which answers from QuickBooks never hold");
    const Case cases[] = {
        {"an entity used once",
         document("<?xml version=\"1.0\"?>\n<!DOCTYPE QBXML [\n  <!ENTITY e \"Bolt\">\n]>",
                  service("&e;"), ""),
         at.arg(3).arg(3) + entities},
        {"an entity after a comment and a quoted value holding the subset's end",
         document("<!DOCTYPE QBXML [<!-- ]> -->\n<!ATTLIST QBXML v CDATA \"]>\">\n"
                  "<!ELEMENT QBXML ANY><!ENTITY % p \"x\">]>",
                  service("Bolt"), ""),
         at.arg(3).arg(21) + entities},
        {"a document type definition without entities", // read as before
         document("<!DOCTYPE QBXML [<!ELEMENT QBXML ANY>]>", service("Bolt"), ""), "Bolt"},
        {"an entity named in a comment of the body",
         document("", service("Bolt"), "<!-- <!ENTITY e \"x\"> -->"), "Bolt"},
        {"the deepest nesting allowed", document("", nested + closed, ""), "Deep"},
        {"one level deeper", document("", nested + "\n<b/>" + closed, ""),
         at.arg(4).arg(1) + QStringLiteral("its elements are nested deeper than 64 levels")},
        {"a text of the longest length allowed", document("", service(mib), ""),
         QString::fromLatin1(mib.left(kMaxValueLength))},
        {"a text one character longer", document("", service(mib + 'x'), ""),
         at.arg(3).arg(23) + QStringLiteral("a text longer than 1048576 characters")},
        {"a text far longer", document("", service(mib + mib + mib), ""),
         at.arg(3).arg(23) +
             QStringLiteral("a text, tag or declaration longer than 1048576 characters")},
        {"an attribute value one character longer",
         document("", "<ItemServiceRet v=\"" + mib + "x\"><Name>Bolt</Name></ItemServiceRet>", ""),
         at.arg(3).arg(1) + QStringLiteral("an attribute value longer than 1048576 characters")},
        {"the most attributes allowed",
         document("", attributes + "><Name>Bolt</Name></ItemServiceRet>", ""), "Bolt"},
        {"one attribute more",
         document("", attributes + " b=''><Name>Bolt</Name></ItemServiceRet>", ""),
         at.arg(3).arg(1) + QStringLiteral("a tag with more than 256 attributes")},
    };
    for (const Case& c : cases) {
        const QString result = nameOrError(c.doc);
        // Both sides are cut to 300 characters so that a failure does not print a megabyte of
        // text; the error messages are shorter than that and are compared whole.
        EXPECT_EQ(result.left(300).toStdString(), c.result.left(300).toStdString()) << c.what;
    }

    // The mapping window's custom field names come through the same reader.
    QTemporaryDir dir;
    QFile company(dir.filePath(QStringLiteral("shop.qbw")));
    ASSERT_TRUE(company.open(QIODevice::WriteOnly));
    company.close();
    FakeQuickBooks qb;
    // The type definition is put directly before the root element, after the XML declaration and
    // the qbxml instruction, where XML allows it. The closing bracket in the search text keeps the
    // QBXMLMsgsRs tag from being matched.
    qb.answer = definitions({{"0", "&e;"}})
                    .replace("<QBXML>", "<!DOCTYPE QBXML [<!ENTITY e \"Colour\">]><QBXML>");
    const QbLinkParams link{company.fileName(), QString(), false, QStringLiteral("t")};
    QStringList names;
    // Entities raise an error here and are not returned as a message, unlike a status that
    // QuickBooks itself reports.
    EXPECT_TRUE(expectAppError([&] {
                    fetchCustomFieldNames(qb, link, names);
                }).description.contains(entities));
}

// The text of the first Name element of a document read to its end straight from the
// token stream with the given block size, or the error.
QString firstNameOrError(const QByteArray& doc, qint64 blockBytes) {
    QBuffer buffer;
    buffer.setData(doc);
    buffer.open(QIODevice::ReadOnly);
    QbxmlLimits limits;
    // The number of bytes taken from the device at a time. With 1, every character of several
    // bytes and every tag is split between reads.
    limits.blockBytes = blockBytes;
    std::optional<QString> name;
    try {
        QbxmlStream stream(buffer, limits);
        bool inName = false;
        // Reading goes on to the end after the name is found, so a fault further down still
        // replaces the name as the result.
        while (!stream.atEnd()) {
            const QXmlStreamReader::TokenType t = stream.readNext();
            // Only the token directly after the start of Name is taken. Were a text handed out in
            // pieces, the result would be its first piece, so comparing whole names also shows
            // that small blocks do not split a text.
            if (inName && t == QXmlStreamReader::Characters && !name) {
                name = stream.xml().text().toString();
            }
            // Set after the check above, so that it tells about the token before the one being
            // looked at.
            inName =
                t == QXmlStreamReader::StartElement && stream.xml().name() == QLatin1String("Name");
        }
    } catch (const AppError& e) {
        return e.description;
    }
    return name.value_or(QString());
}

TEST(QuickBooksReaderTest, DocumentsAreReadInTheEncodingTheyAreIn) {
    // Names no encoding, so the reader has to judge by the bytes themselves.
    const QByteArray sdk = "<?xml version=\"1.0\" ?>";
    const QString at = QStringLiteral("The answer from QuickBooks could not be read (line %1, "
                                      "column %2): ");
    struct Case {
        const char* what;
        QByteArray doc;
        QString result; // the first item's name, or the error's text
    };
    QByteArray utf16 = QByteArray("\xFF\xFE");
    const QString utf16Text = QString::fromUtf8(document("", service("Caf\xC3\xA9"), ""));
    // Two bytes for each code unit, in the byte order of the machine. The mark put in front
    // announces little-endian text, so the two agree on a little-endian machine.
    utf16.append(reinterpret_cast<const char*>(utf16Text.utf16()), utf16Text.size() * 2);
    // Without a named encoding, the first byte that is not UTF-8 makes the text Windows-1252, but
    // only as long as nothing before it was plainly UTF-8; after that the same byte is an error. A
    // named encoding is held to, so a stray byte in a document naming utf-8 is an error as well.
    // The unknown encoding is reported at column 31, where its name starts inside the quotes.
    const Case cases[] = {
        {"saved by the SDK's test tool in Windows-1252",
         document(sdk, service("Caf\xE9 cr\xE8me \x80 \x9C"), ""),
         QStringLiteral("Caf\u00E9 cr\u00E8me \u20AC \u0153")},
        {"UTF-8 naming no encoding", document(sdk, service("Caf\xC3\xA9"), ""),
         QStringLiteral("Caf\u00E9")},
        {"naming ISO-8859-15",
         document("<?xml version=\"1.0\" encoding=\"ISO-8859-15\"?>", service("\xA4"), ""),
         QStringLiteral("\u20AC")},
        {"naming Windows-1252",
         document("<?xml version='1.0' encoding = 'WINDOWS-1252'?>", service("\x80"), ""),
         QStringLiteral("\u20AC")},
        {"UTF-16 with its byte order mark", utf16, QStringLiteral("Caf\u00E9")},
        {"Windows-1252 after UTF-8 text", document(sdk, service("Caf\xC3\xA9"), service("Caf\xE9")),
         at.arg(4).arg(26) + QStringLiteral("the byte 0xE9 is not UTF-8, although the document "
                                            "names no encoding and the text before it is "
                                            "UTF-8")},
        {"a byte Windows-1252 leaves undefined", document(sdk, service("a\x81"), ""),
         at.arg(3).arg(24) + QStringLiteral("the byte 0x81 is not a character of Windows-1252")},
        {"not the UTF-8 it names",
         document("<?xml version=\"1.0\" encoding=\"utf-8\"?>", "", service("Caf\xE9")),
         at.arg(4).arg(26) +
             QStringLiteral("the byte 0xE9 is not UTF-8, the encoding of the document")},
        {"naming an encoding nobody knows",
         document("<?xml version=\"1.0\" encoding=\"x-none\"?>", service("a"), ""),
         at.arg(1).arg(31) + QStringLiteral("the document names the encoding \"x-none\", which "
                                            "this program cannot read")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nameOrError(c.doc).toStdString(), c.result.toStdString()) << c.what;
        // The same when the bytes arrive one at a time.
        EXPECT_EQ(firstNameOrError(c.doc, 1).toStdString(), c.result.toStdString()) << c.what;
    }
}

TEST(QuickBooksReaderTest, WhereReadingStopsDoesNotDependOnHowTheBytesArrive) {
    // Only the agreement between the two block sizes is tested, not which result comes out. In
    // single bytes the three bytes of U+FEFF stand at the start of a block, where they could be
    // mistaken for a mark at the start of the document.
    const QByteArray docs[] = {
        // A fault of the XML declaration comes before the entities declared after it.
        "<?xml versin=\"1.0\"?><!DOCTYPE QBXML [<!ENTITY e \"x\">]><QBXML/>",
        // A U+FEFF in the middle is never taken for a byte order mark.
        "<QBXML a=\xEF\xBB\xBF\"1\"/>",
        document("", service("Caf\xC3\xA9"), service("Caf\xE9")),
    };
    for (const QByteArray& doc : docs) {
        EXPECT_EQ(firstNameOrError(doc, 1).toStdString(),
                  firstNameOrError(doc, 64 * 1024).toStdString())
            << doc.constData();
    }
}

TEST(QuickBooksReaderTest, ItemKindsReadAreTheOnesTheAccountingSystemAllows) {
    TempProgramFolder folder;
    ASSERT_TRUE(folder.hasDeliveredDatabases());
    const QString accsys = folder.filePath(QStringLiteral("accsys.mdb"));
    Database db = Database::open(accsys);
    // Removes the rows that come with the database, so that the exclusions depend only on the rows
    // added below.
    db.execute(QStringLiteral("DELETE FROM tblExclude"));
    // Holds both kinds of quote, so the rows are found only if the name reaches the query as a
    // value and does not end a quoted text in it.
    const QString name = QStringLiteral("O'Brien \"Books\"");
    // Without rows for the accounting system all eight kinds are excluded: a kind is read only
    // when a row allows it.
    EXPECT_EQ(LoadItemExclusions(accsys, name).excluded,
              (std::array<bool, 8>{true, true, true, true, true, true, true, true}));

    Statement add = db.prepare(QStringLiteral(
        "INSERT INTO tblExclude (Accounting, Type, Code, Exclude) VALUES (?, ?, ?, ?)"));
    // Adds one row through the same prepared statement; the reset makes it ready for the next set
    // of values.
    const auto row = [&add, &name](const char* type, const char* code, const QVariant& exclude) {
        add.bind(1, name);
        add.bind(2, QString::fromLatin1(type));
        add.bind(3, QString::fromLatin1(code));
        add.bind(4, exclude);
        add.step();
        add.reset();
    };
    // 0 in Exclude allows the kind and -1 shuts it out. The code is matched without regard to
    // case, so PART and part below are rows for the same kind.
    row("Products", "INVENTORY", 0);
    row("Products", "SERV", -1);
    row("Products", "PART", 0);
    row("Products", "part", -1); // a later row for the same kind wins
    row("Products", "OTHER", 0);
    // The row is of another type than Products, so it does not count and discounts stay excluded.
    row("Customers", "DISC", 0);
    const QbItemExclusions e = LoadItemExclusions(accsys, name);
    EXPECT_FALSE(e.isExcluded(QbItemKind::Inventory));
    EXPECT_TRUE(e.isExcluded(QbItemKind::Service));
    EXPECT_TRUE(e.isExcluded(QbItemKind::Part));
    EXPECT_TRUE(e.isExcluded(QbItemKind::Discount));
    EXPECT_TRUE(e.isExcluded(QbItemKind::None));

    // Kept for the end because the row stays in the table: an empty Exclude raises an error
    // instead of being taken as yes or no, and each later load for this name would meet it again.
    row("Products", "GROUP", QVariant());
    EXPECT_EQ(expectAppError([&] { LoadItemExclusions(accsys, name); }).number,
              ErrNo::kInvalidUseOfNull);
}

TEST(QuickBooksReaderTest, ASavedCompanyDocumentAnswersBothRequests) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shop.qbxml"));
    QFile doc(path);
    ASSERT_TRUE(doc.open(QIODevice::WriteOnly));
    // Both answers in one document, the definitions after the items.
    const QByteArray defs = definitions({{"0", "Colour"}});
    // Cuts the response element out of its envelope, from its opening tag up to the end of the
    // message set, so that it can be put behind the item response inside the one envelope of
    // kItems.
    const qsizetype from = defs.indexOf("<DataExtDefQueryRs");
    const qsizetype to = defs.indexOf("</QBXMLMsgsRs>");
    QByteArray both = kItems;
    both.replace("</QBXMLMsgsRs>", defs.mid(from, to - from) + "</QBXMLMsgsRs>");
    doc.write(both);
    // Closing writes out what is still buffered, which must happen before the transport opens the
    // same path.
    doc.close();

    QbDocumentTransport transport(path);
    // The document is also the company file of the link, so the check that the company file exists
    // finds it.
    const QbLinkParams link{path, QString(), true, QStringLiteral("t")};
    QStringList names;
    // The definitions come second in the document, so the reader has to pass over the whole item
    // response to reach them.
    EXPECT_FALSE(fetchCustomFieldNames(transport, link, names));
    EXPECT_EQ(names.mid(0, 3), (QStringList{"ManufacturerPartNumber", "Colour", ""}));
    QbItemList list = requestQbItems(transport, link);
    // Stops the test on another outcome, since the answer is dereferenced below and exists only
    // after a successful read.
    ASSERT_EQ(list.outcome, QbItemList::Outcome::Read);
    EXPECT_EQ(list.count, 6);
    QStringList fullNames;
    // The items have already been counted by requestQbItems, yet the answer can still be read from
    // its first item.
    forEachQbItem(*list.answer, [&fullNames](const QbItem& item) {
        fullNames << ReadFullName(item);
        return true;
    });
    // Nut has an empty FullName and Tax has none, and both fall back to Name. ReadFullName takes
    // no exclusions, so Tax gives its name here although ItemFieldValue refuses it.
    EXPECT_EQ(fullNames, (QStringList{"Hardware:Bolt", "Nut", "Fitting", "Tax", "Kit", "Off"}));

    QbDocumentTransport gone(dir.filePath(QStringLiteral("gone.qbxml")));
    const QbLinkParams goneLink{dir.filePath(QStringLiteral("gone.qbxml")), QString(), true,
                                QStringLiteral("t")};
    // A missing document is reported with the same error number as an unreadable one, so callers
    // need to handle only one kind of failure.
    EXPECT_EQ(expectAppError([&] { requestQbItems(gone, goneLink); }).number, ErrNo::kQuickBooks);
}

} // namespace

namespace {

TEST(QuickBooksReaderTest, ACompanyFileWithoutTheSdkSaysWhatIsNeeded) {
#ifdef Q_OS_WIN
    // On Windows the outcome would depend on what is installed on the machine, so the test covers
    // only systems where the SDK cannot be present.
    GTEST_SKIP() << "the SDK may be installed on Windows";
#else
    QbComTransport transport(true);
    const QbLinkParams link{QStringLiteral("/co/shop.qbw"), QString(), true, QStringLiteral("t")};
    const AppError e = expectAppError([&] { requestQbItems(transport, link); });
    EXPECT_EQ(e.number, ErrNo::kQuickBooks);
    // The message has to name both ways forward: installing the SDK, or using a saved qbXML
    // document in place of the company file.
    EXPECT_TRUE(e.description.contains(QLatin1String("needs the QuickBooks SDK")));
    EXPECT_TRUE(e.description.contains(QLatin1String(".qbxml")));
#endif
}

} // namespace
