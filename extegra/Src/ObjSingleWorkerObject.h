// What owns a job of an ObjSingleWorker: a job runs only while its owner lives.
#pragma once

namespace Zelmora {
namespace Extegra {

class ObjSingleWorkerObject {
public:
	virtual ~ObjSingleWorkerObject() {}
};

}  // namespace Extegra
}  // namespace Zelmora
