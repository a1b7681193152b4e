// The generated help documents: a JPEG that decodes, an MHTML archive whose
// page finds every picture it shows among the archive's parts, and the same
// page as one HTML file with its pictures inside.
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTest>

// Qt Test runs the private slots in the order they are declared, on one object, which lets one
// slot leave the page in a member for a later one. A failed QVERIFY or QCOMPARE returns from its
// slot at once.
class DocumentsTest : public QObject {
    Q_OBJECT

private slots:
    void pinoutPictureIsAJpeg()
    {
        QFile file(QStringLiteral(PINLAMP_DOCS_DIR "/LPTpins.jpg"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The bytes that open a JPEG stream, checked on the raw file before the decoder sees it.
        QVERIFY(bytes.startsWith("\xFF\xD8\xFF"));
        QImage image;
        QVERIFY(image.loadFromData(bytes, "JPG"));
        QVERIFY(image.width() >= 1000);
    }

    void helpArchiveHoldsThePageAndItsPictures()
    {
        QFile file(QStringLiteral(PINLAMP_DOCS_DIR "/LPThelp.mht"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Latin-1 maps each byte to one character, so nothing is lost while the archive is cut up;
        // the page's own text is decoded as UTF-8 after its base64 is undone.
        const QString archive = QString::fromLatin1(file.readAll());
        const auto boundaryMatch =
            QRegularExpression("multipart/related;[^\\r\\n]*boundary=\"([^\"]+)\"").match(archive);
        QVERIFY(boundaryMatch.hasMatch());
        const QString boundary = "--" + boundaryMatch.captured(1);
        // MIME ends the last part with the delimiter followed by two more dashes.
        QVERIFY(archive.trimmed().endsWith(boundary + "--"));

        QString html;
        QMap<QString, QImage> pictures;
        // Drops what precedes the first delimiter and what follows the last. With three parts
        // there are 4 delimiters and 5 pieces, and mid(1, 3) keeps pieces 1 to 3.
        const QStringList parts = archive.split(boundary).mid(1, archive.count(boundary) - 1);
        for (const QString &part : parts) {
            const qsizetype split = part.indexOf("\r\n\r\n");
            // Refuses both a part with no blank line (-1) and one with no headers (0).
            QVERIFY(split > 0);
            const QString headers = part.left(split);
            QVERIFY(headers.contains("Content-Transfer-Encoding: base64"));
            const QByteArray body = QByteArray::fromBase64(part.mid(split + 4).toLatin1());
            if (headers.contains("Content-Type: text/html")) {
                html = QString::fromUtf8(body);
                continue;
            }
            const auto id = QRegularExpression("Content-ID: <([^>]+)>").match(headers);
            QVERIFY(id.hasMatch());
            QImage image;
            QVERIFY2(image.loadFromData(body), qPrintable(id.captured(1)));
            pictures.insert(id.captured(1), image);
        }
        QVERIFY(html.contains("Интерфейс LPT"));
        QVERIFY(html.contains("Самопроверка порта"));
        QVERIFY(html.contains("pinlamp-cli selftest"));
        // A cid: address is the Content-ID without its angle brackets, so the captured text can be
        // looked up in `pictures` as it is.
        auto sources = QRegularExpression("<img src=\"cid:([^\"]+)\"").globalMatch(html);
        int shown = 0;
        while (sources.hasNext()) {
            const QString id = sources.next().captured(1);
            QVERIFY2(pictures.contains(id), qPrintable(id));
            ++shown;
        }
        // The loop above passes when the page has no pictures at all, so the count is checked too.
        QCOMPARE(shown, 2);
        // The page's tables come from the pin table: every pin is listed.
        for (int pin = 1; pin <= 25; ++pin)
            QVERIFY(html.contains(QString("<td class=\"num\">%1</td>").arg(pin)));
        // Reached only when every check above has held; otherwise it stays empty and the next slot
        // stops at its first line.
        m_archivePage = html;
    }

    // Run after the archive's test, whose page it compares with.
    void desktopPageIsTheArchivesPageWithItsPicturesInside()
    {
        QVERIFY(!m_archivePage.isEmpty());
        QFile file(QStringLiteral(PINLAMP_DOCS_DIR "/LPThelp.html"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString html = QString::fromUtf8(file.readAll());

        const QRegularExpression source("<img src=\"([^\"]+)\"");
        QList<QByteArray> pictures;
        for (auto it = source.globalMatch(html); it.hasNext();) {
            const QString url = it.next().captured(1);
            // Anchored at both ends, so a cid: address or a link to a separate file does not
            // match.
            const auto data = QRegularExpression("^data:image/(jpeg|png);base64,([A-Za-z0-9+/=]+)$")
                                  .match(url);
            QVERIFY2(data.hasMatch(), qPrintable(url.left(60)));
            const QByteArray bytes = QByteArray::fromBase64(data.captured(2).toLatin1());
            QImage image;
            QVERIFY(image.loadFromData(bytes));
            // The encoded bytes are kept, not the decoded image, so the first picture can be
            // compared with LPTpins.jpg byte for byte.
            pictures.append(bytes);
        }
        QCOMPARE(pictures.size(), 2);
        QFile pinout(QStringLiteral(PINLAMP_DOCS_DIR "/LPTpins.jpg"));
        QVERIFY(pinout.open(QIODevice::ReadOnly));
        QCOMPARE(pictures[0], pinout.readAll());

        QString withoutPictures = html;
        QString archiveWithoutPictures = m_archivePage;
        // The addresses are bound to differ, cid: in one page and data: in the other. With both
        // emptied, the remaining markup must be identical.
        withoutPictures.replace(source, "<img src=\"\"");
        archiveWithoutPictures.replace(source, "<img src=\"\"");
        QCOMPARE(withoutPictures, archiveWithoutPictures);
    }

private:
    QString m_archivePage;
};

QTEST_MAIN(DocumentsTest)
#include "documents_test.moc"
