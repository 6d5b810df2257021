/*
 * Copies the arguments into strings the application object owns, and gives Qt a null-terminated
 * pointer vector over them.
 */
#include "DexCommon/Application.h"

ApplicationArguments::ApplicationArguments(int argc, char** argv) : argumentCount(0) {
	for (int index = 0; argv != nullptr && index < argc && argv[index] != nullptr; ++index)
		argumentTexts.emplace_back(argv[index]);
	// Taken only once all texts are stored, since a growing vector may move its strings.
	for (std::string& text : argumentTexts) argumentVector.push_back(&text[0]);
	argumentCount = static_cast<int>(argumentVector.size());
	argumentVector.push_back(nullptr);
}

Application::Application(int argc, char** argv)
	: ApplicationArguments(argc, argv), QApplication(argumentCount, argumentVector.data()) {}

Application::~Application() {}
