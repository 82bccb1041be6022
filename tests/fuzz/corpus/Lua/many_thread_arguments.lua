local t = {}
for i = 1, 10000 do t[i] = i end
runThread(function(...) sleep(0.1) return select("#", ...) end, table.unpack(t))
