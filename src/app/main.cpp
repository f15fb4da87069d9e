#include <QApplication>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brimzel"));
    QApplication::setApplicationVersion(QStringLiteral(BRIMZEL_VERSION));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Brimzel"));
    window.show();
    return app.exec();
}
