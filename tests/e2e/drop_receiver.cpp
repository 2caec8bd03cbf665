// Another program on the desktop that takes drops: a window titled "Drop Receiver" at the place
// given (x y width height), accepting drags that carry the format given first. On a drop it
// prints the bytes it got for that format as hex on one line ("bytes: <hex>") and ends.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

class DropReceiver : public QWidget {
public:
    explicit DropReceiver(QString format) : m_format(std::move(format))
    {
        setWindowTitle(QStringLiteral("Drop Receiver"));
        setAcceptDrops(true);
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        if (event->mimeData()->hasFormat(m_format))
            event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* event) override
    {
        if (event->mimeData()->hasFormat(m_format))
            event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override
    {
        const QByteArray bytes = event->mimeData()->data(m_format);
        event->acceptProposedAction();
        std::printf("bytes: %s\n", bytes.toHex().constData());
        std::fflush(stdout);
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }

private:
    QString m_format;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 6) {
        std::fprintf(stderr, "usage: drop_receiver FORMAT X Y WIDTH HEIGHT\n");
        return 2;
    }
    DropReceiver window(arguments[1]);
    window.setGeometry(arguments[2].toInt(), arguments[3].toInt(), arguments[4].toInt(), arguments[5].toInt());
    window.show();
    std::printf("ready\n");
    std::fflush(stdout);
    return application.exec();
}
