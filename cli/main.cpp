#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brimzel-cli"));
    std::fprintf(stderr, "brimzel-cli %s\n", BRIMZEL_VERSION);
    return 0;
}
