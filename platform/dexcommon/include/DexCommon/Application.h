// The client programs' Qt application object. It copies the argument count and
// vector it is given and keeps them alive as long as itself, since Qt holds a
// reference to the count and the pointer to the vector.
#pragma once

#include <string>
#include <vector>

#include <QApplication>

class ApplicationArguments {
protected:
	ApplicationArguments(int argc, char** argv);

	int argumentCount;
	std::vector<std::string> argumentTexts;
	std::vector<char*> argumentVector;
};

// No Q_OBJECT: moc needs the QObject base first, and the arguments must come first.
class Application : private ApplicationArguments, public QApplication {
public:
	// argv may be null or hold fewer than argc entries before a null pointer.
	Application(int argc, char** argv);
	~Application() override;
};
