-- A backtracking pattern: no instruction runs while it matches.
string.find(string.rep("a", 3000), string.rep(".-", 6) .. "b")
print(pcall(string.gsub, string.rep("a", 3000), string.rep("(.-)", 6) .. "%1b", "x"))
