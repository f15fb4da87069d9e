#include <QApplication>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("freshen"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("freshen"));
    window.show();
    return app.exec();
}
