#pragma once
// The build stamp that error entries carry: "Www Mmm dd hh:mm:ss yyyy", the time of the sources' last
// commit (or of SOURCE_DATE_EPOCH) as the build recorded it, so two builds of one commit are alike.
namespace QivLog {

const char* BuildStamp();

}  // namespace QivLog
